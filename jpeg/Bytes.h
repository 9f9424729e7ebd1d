#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace jpeg {

using Bytes = std::vector<std::uint8_t>;

// A run of bytes that someone else holds, such as a memory-mapped file: the
// walk and the search read it in place instead of a copy.
struct ByteSpan {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;

  ByteSpan() = default;
  ByteSpan(const std::uint8_t* first, std::size_t count) : data(first), size(count) {}
  explicit ByteSpan(const Bytes& bytes) : data(bytes.data()), size(bytes.size()) {}

  bool empty() const { return size == 0; }
  std::uint8_t operator[](std::size_t index) const { return data[index]; }
};

}  // namespace jpeg
