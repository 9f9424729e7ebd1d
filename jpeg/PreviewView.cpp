#include "jpeg/PreviewView.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace jpeg {

namespace {

constexpr std::size_t kPageSize = 4096;

// The open file as the header walk reads it, with pread, a page at a time:
// a header of many small segments then costs a read per page, not one per
// segment, while one of large segments costs a page a segment, not its bytes.
// A read that fails ends the run there: the rest of the file is then given
// whole, and the decoder meets the failure itself.
class DescriptorSource : public ByteSource {
 public:
  DescriptorSource(int fd, std::uint64_t size) : fd_(fd), size_(size), block_(kPageSize) {}

  std::uint64_t Size() const override { return size_; }

  ByteSpan View(std::uint64_t offset, std::size_t length) override {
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
    return ByteSpan(block_.data() + into, std::min(wanted, block_size_ - into));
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

PreviewView::PreviewView(int fd, std::vector<ByteRange> ranges)
    : fd_(fd), ranges_(std::move(ranges)) {
  starts_.reserve(ranges_.size());
  for (const ByteRange& range : ranges_) {
    starts_.push_back(size_);
    size_ += range.size;
  }
}

std::optional<PreviewView> PreviewView::OfRegularFile(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    return std::nullopt;
  }
  return Of(fd, static_cast<std::uint64_t>(info.st_size));
}

PreviewView PreviewView::Of(int fd, std::uint64_t size) {
  DescriptorSource source(fd, size);
  return PreviewView(fd, PreviewRanges(source));
}

std::size_t PreviewView::Read(std::uint64_t position, void* data, std::size_t count) const {
  auto* into = static_cast<char*>(data);
  std::size_t done = 0;
  auto range = std::upper_bound(starts_.begin(), starts_.end(), position) - starts_.begin() - 1;
  while (done < count && position < size_ && range >= 0 &&
         static_cast<std::size_t>(range) < ranges_.size()) {
    const ByteRange& run = ranges_[static_cast<std::size_t>(range)];
    const std::uint64_t offset = position - starts_[static_cast<std::size_t>(range)];
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(count - done, run.size - offset));
    const ssize_t got = ::pread(fd_, into + done, wanted, static_cast<off_t>(run.offset + offset));
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      // The file shrank or failed: the decoder sees the view end here.
      break;
    }
    done += static_cast<std::size_t>(got);
    position += static_cast<std::uint64_t>(got);
    if (static_cast<std::size_t>(got) == wanted) {
      ++range;
    }
  }
  return done;
}

}  // namespace jpeg
