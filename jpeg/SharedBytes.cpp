/*
 * Implements copy-on-write byte storage: copies of a holder share one allocation, and MutableData
 * splits a holder off before it writes. Non-empty storage comes from Unfilled, while an empty
 * holder has a null pointer and size zero.
 */
#include "jpeg/SharedBytes.h"

#include <algorithm>
#include <cstring>
#include <iomanip>

#include "os/Memory.h"

namespace jpeg {

SharedBytes::SharedBytes(const Bytes& bytes) : SharedBytes(Unfilled(bytes.size())) {
  std::copy(bytes.begin(), bytes.end(), storage_.get());
}

SharedBytes SharedBytes::Unfilled(std::size_t size) {
  SharedBytes bytes;
  if (size == 0) {
    return bytes;
  }
  // Default-initialised, so not zeroed.
  bytes.storage_.reset(new std::uint8_t[size]);
  bytes.size_ = size;
  os::PreferLargePages(bytes.storage_.get(), size);
  return bytes;
}

std::uint8_t* SharedBytes::MutableData() {
  // A sole holder writes in place. With two or more, this one moves to a copy, so pointers it gave
  // out earlier still show the old bytes.
  if (storage_ != nullptr && storage_.use_count() > 1) {
    SharedBytes own = Unfilled(size_);
    std::memcpy(own.storage_.get(), storage_.get(), size_);
    *this = std::move(own);
  }
  return storage_.get();
}

void SharedBytes::Release() {
  storage_.reset();
  size_ = 0;
}

bool operator==(const SharedBytes& a, const SharedBytes& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

bool operator==(const SharedBytes& a, const Bytes& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

void PrintTo(const SharedBytes& bytes, std::ostream* out) {
  constexpr std::size_t kShown = 16;
  *out << bytes.size() << " bytes {" << std::hex << std::setfill('0');
  // Twenty bytes print their count, the first 16 in hex and then an ellipsis.
  for (std::size_t i = 0; i < std::min(bytes.size(), kShown); ++i) {
    *out << (i == 0 ? "" : " ") << std::setw(2) << static_cast<int>(bytes.data()[i]);
  }
  *out << (bytes.size() > kShown ? " ...}" : "}") << std::dec;
}

}  // namespace jpeg
