#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>

#include "jpeg/Bytes.h"

namespace jpeg {

// Bytes that copies share until one of them is changed: the window keeps a
// loaded file and its copy for the analysis, which are equal after every load
// that runs to its end, in one buffer instead of two. A copy is cheap; a
// holder that changes its bytes gets storage of its own first, so the others
// keep what they held.
class SharedBytes {
 public:
  SharedBytes() = default;
  explicit SharedBytes(const Bytes& bytes);

  // `size` bytes in storage of their own, not filled: whoever asks for them
  // fills them at once, and filling a large file's buffer twice costs as
  // much as reading it. Large pages are asked for where the system gives
  // them. Throws std::bad_alloc.
  static SharedBytes Unfilled(std::size_t size);

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const std::uint8_t* data() const { return storage_.get(); }
  const std::uint8_t* begin() const { return data(); }
  const std::uint8_t* end() const { return data() + size_; }
  ByteSpan Span() const { return ByteSpan(data(), size_); }

  // The bytes to change, in storage that no other holder shares: copied
  // first when one does.
  std::uint8_t* MutableData();
  // Gives up this holder's share; the last one to go frees the storage.
  void Release();
  bool SharesStorageWith(const SharedBytes& other) const {
    return storage_ != nullptr && storage_ == other.storage_;
  }

 private:
  std::shared_ptr<std::uint8_t[]> storage_;
  std::size_t size_ = 0;
};

bool operator==(const SharedBytes& a, const SharedBytes& b);
bool operator==(const SharedBytes& a, const Bytes& b);
inline bool operator==(const Bytes& a, const SharedBytes& b) {
  return b == a;
}
inline bool operator!=(const SharedBytes& a, const SharedBytes& b) {
  return !(a == b);
}

// For test failures: the size and the first bytes.
void PrintTo(const SharedBytes& bytes, std::ostream* out);

}  // namespace jpeg
