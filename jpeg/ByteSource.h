#pragma once

#include <cstddef>
#include <cstdint>

#include "jpeg/Bytes.h"

namespace jpeg {

// Where a walk reads a file's bytes from: a buffer already in memory (the
// window's copy of the file) or a file read only where the walk lands, so that
// a large file costs the few bytes the walk looks at rather than all of them.
class ByteSource {
 public:
  virtual ~ByteSource() = default;

  // The number of bytes the source holds.
  virtual std::uint64_t Size() const = 0;

  // Up to `length` bytes from `offset`, clipped at Size(): fewer only when the
  // run reaches the end. The view stays valid until the next call of View on
  // the same source. Throws std::runtime_error naming the file when the bytes
  // cannot be had (a file that shrank or failed to read).
  virtual ByteSpan View(std::uint64_t offset, std::size_t length) = 0;
};

// A buffer in memory, seen in place: views point into it, nothing is copied.
class MemoryByteSource : public ByteSource {
 public:
  explicit MemoryByteSource(ByteSpan bytes) : bytes_(bytes) {}

  std::uint64_t Size() const override { return bytes_.size; }

  ByteSpan View(std::uint64_t offset, std::size_t length) override {
    if (offset >= bytes_.size) {
      return ByteSpan(bytes_.data + bytes_.size, 0);
    }
    const std::size_t remaining = bytes_.size - static_cast<std::size_t>(offset);
    return ByteSpan(bytes_.data + offset, length < remaining ? length : remaining);
  }

 private:
  ByteSpan bytes_;
};

}  // namespace jpeg
