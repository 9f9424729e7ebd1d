#pragma once

#include <cstdint>
#include <vector>

#include <QIODevice>

#include "jpeg/PreviewRanges.h"

namespace ui {

// A file as a picture decoder is to read it: the given ranges of it, one
// behind another, read from the open descriptor where the decoder asks, a
// block at a time. The descriptor stays its owner's. Open it read-only and
// unbuffered: it keeps a block of its own.
class PreviewDevice : public QIODevice {
 public:
  PreviewDevice(int fd, std::vector<jpeg::ByteRange> ranges);
  // The view of the regular file of `size` bytes open on `fd` that leaves out
  // what its picture needs not (see PreviewRanges).
  static std::vector<jpeg::ByteRange> RangesOf(int fd, std::uint64_t size);

  bool isSequential() const override { return false; }
  qint64 size() const override { return size_; }
  bool seek(qint64 position) override;

 protected:
  qint64 readData(char* data, qint64 maxSize) override;
  qint64 writeData(const char* data, qint64 maxSize) override;

 private:
  // Reads up to `count` bytes of the view from `position` into `data`; fewer
  // only at the end of the view or where the file ended before it.
  qint64 ReadView(qint64 position, char* data, qint64 count);

  int fd_;
  std::vector<jpeg::ByteRange> ranges_;
  // Where each range begins in the view.
  std::vector<qint64> starts_;
  qint64 size_ = 0;
  qint64 position_ = 0;
  std::vector<char> block_;
  qint64 block_start_ = 0;
  qint64 block_size_ = 0;
};

}  // namespace ui
