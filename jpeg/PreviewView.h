#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "jpeg/PreviewRanges.h"

namespace jpeg {

// A file as a picture decoder is to read it: the given ranges of it, one
// behind another, read with pread from an open descriptor where the decoder
// asks. The descriptor stays its owner's.
class PreviewView {
 public:
  PreviewView(int fd, std::vector<ByteRange> ranges);
  // The view of the regular file of `size` bytes open on `fd` that leaves out
  // what its picture needs not (see PreviewRanges).
  static PreviewView Of(int fd, std::uint64_t size);
  // The same for whatever `fd` is open on: nothing unless it is a regular
  // file, whose size is then taken from it (a FIFO or a device has none to
  // leave parts out of).
  static std::optional<PreviewView> OfRegularFile(int fd);

  std::uint64_t Size() const { return size_; }
  // Reads up to `count` bytes of the view from `position` into `data`; fewer
  // only at the end of the view or where the file ended or failed before it.
  std::size_t Read(std::uint64_t position, void* data, std::size_t count) const;

 private:
  int fd_;
  std::vector<ByteRange> ranges_;
  // Where each range begins in the view.
  std::vector<std::uint64_t> starts_;
  std::uint64_t size_ = 0;
};

}  // namespace jpeg
