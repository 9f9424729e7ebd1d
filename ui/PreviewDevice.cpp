#include "ui/PreviewDevice.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace ui {

namespace {

// As much as the decoder's reads of a few KiB want in a few blocks, and no
// more than a small picture holds.
constexpr qint64 kBlockSize = 64 * 1024;
constexpr std::size_t kPageSize = 4096;

// The open file as the header walk reads it, with pread, a page at a time:
// a header of many small segments then costs a read per page, not one per
// segment, while one of large segments costs a page a segment, not its bytes. A read that fails
// ends the run there: the rest of the file is then given whole, and the decoder meets the failure
// itself.
class DescriptorSource : public jpeg::ByteSource {
 public:
  DescriptorSource(int fd, std::uint64_t size) : fd_(fd), size_(size), block_(kPageSize) {}

  std::uint64_t Size() const override { return size_; }

  jpeg::ByteSpan View(std::uint64_t offset, std::size_t length) override {
    const std::uint64_t end = std::min<std::uint64_t>(offset + length, size_);
    const std::size_t wanted = end > offset ? static_cast<std::size_t>(end - offset) : 0;
    if (offset < block_start_ || offset + wanted > block_start_ + block_size_) {
      if (wanted > block_.size()) {
        block_.resize(wanted);
      }
      block_start_ = offset;
      block_size_ = Read(offset, block_.size());
    }
    const std::size_t into = static_cast<std::size_t>(offset - block_start_);
    return jpeg::ByteSpan(block_.data() + into, std::min(wanted, block_size_ - into));
  }

 private:
  std::size_t Read(std::uint64_t offset, std::size_t count) {
    std::size_t done = 0;
    while (done < count && offset + done < size_) {
      const ssize_t got =
          ::pread(fd_, block_.data() + done, count - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got <= 0) {
        break;
      }
      done += static_cast<std::size_t>(got);
    }
    return done;
  }

  int fd_;
  std::uint64_t size_;
  std::vector<std::uint8_t> block_;
  std::uint64_t block_start_ = 0;
  std::size_t block_size_ = 0;
};

}  // namespace

std::vector<jpeg::ByteRange> PreviewDevice::RangesOf(int fd, std::uint64_t size) {
  DescriptorSource source(fd, size);
  return jpeg::PreviewRanges(source);
}

PreviewDevice::PreviewDevice(int fd, std::vector<jpeg::ByteRange> ranges)
    : fd_(fd), ranges_(std::move(ranges)), block_(kBlockSize) {
  starts_.reserve(ranges_.size());
  for (const jpeg::ByteRange& range : ranges_) {
    starts_.push_back(size_);
    size_ += static_cast<qint64>(range.size);
  }
}

bool PreviewDevice::seek(qint64 position) {
  if (position < 0 || !QIODevice::seek(position)) {
    return false;
  }
  position_ = position;
  return true;
}

qint64 PreviewDevice::readData(char* data, qint64 maxSize) {
  qint64 done = 0;
  while (done < maxSize && position_ < size_) {
    if (position_ < block_start_ || position_ >= block_start_ + block_size_) {
      block_start_ = position_;
      block_size_ = ReadView(position_, block_.data(), kBlockSize);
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

qint64 PreviewDevice::ReadView(qint64 position, char* data, qint64 count) {
  qint64 done = 0;
  auto range = std::upper_bound(starts_.begin(), starts_.end(), position) - starts_.begin() - 1;
  while (done < count && position < size_ && range >= 0 &&
         static_cast<std::size_t>(range) < ranges_.size()) {
    const jpeg::ByteRange& run = ranges_[static_cast<std::size_t>(range)];
    const qint64 into = position - starts_[static_cast<std::size_t>(range)];
    const qint64 wanted = std::min(count - done, static_cast<qint64>(run.size) - into);
    const ssize_t got = ::pread(fd_, data + done, static_cast<std::size_t>(wanted),
                                static_cast<off_t>(run.offset + static_cast<std::uint64_t>(into)));
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      // The file shrank or failed: the decoder sees the view end here.
      break;
    }
    done += got;
    position += got;
    if (got == wanted) {
      ++range;
    }
  }
  return done;
}

}  // namespace ui
