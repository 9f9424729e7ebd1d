#include "ui/PreviewDevice.h"

#include <algorithm>
#include <cstring>

namespace ui {

namespace {

// As much as the decoder's reads of a few KiB want in a few blocks, and no
// more than a small picture holds.
constexpr qint64 kBlockSize = 64 * 1024;

}  // namespace

PreviewDevice::PreviewDevice(const jpeg::PreviewView& view) : view_(view), block_(kBlockSize) {}

bool PreviewDevice::seek(qint64 position) {
  if (position < 0 || !QIODevice::seek(position)) {
    return false;
  }
  position_ = position;
  return true;
}

qint64 PreviewDevice::readData(char* data, qint64 maxSize) {
  qint64 done = 0;
  while (done < maxSize && position_ < size()) {
    if (position_ < block_start_ || position_ >= block_start_ + block_size_) {
      block_start_ = position_;
      block_size_ = static_cast<qint64>(
          view_.Read(static_cast<std::uint64_t>(position_), block_.data(), block_.size()));
      if (block_size_ <= 0) {
        block_size_ = 0;
        break;
      }
    }
    const qint64 offset = position_ - block_start_;
    const qint64 count = std::min(maxSize - done, block_size_ - offset);
    std::memcpy(data + done, block_.data() + offset, static_cast<std::size_t>(count));
    done += count;
    position_ += count;
  }
  return done;
}

qint64 PreviewDevice::writeData(const char* /*data*/, qint64 /*maxSize*/) {
  return -1;
}

}  // namespace ui
