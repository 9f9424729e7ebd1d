#pragma once

#include <vector>

#include <QIODevice>

#include "jpeg/PreviewView.h"

namespace ui {

// A view of a file (see PreviewView) as Qt's picture readers read a device, a
// block at a time. Open it read-only and unbuffered: it keeps a block of its
// own.
class PreviewDevice : public QIODevice {
 public:
  explicit PreviewDevice(const jpeg::PreviewView& view);

  bool isSequential() const override { return false; }
  qint64 size() const override { return static_cast<qint64>(view_.Size()); }
  bool seek(qint64 position) override;

 protected:
  qint64 readData(char* data, qint64 maxSize) override;
  qint64 writeData(const char* data, qint64 maxSize) override;

 private:
  const jpeg::PreviewView& view_;
  qint64 position_ = 0;
  std::vector<char> block_;
  qint64 block_start_ = 0;
  qint64 block_size_ = 0;
};

}  // namespace ui
