#pragma once

#include <cstddef>
#include <future>
#include <optional>
#include <string>

#include "jpeg/PreviewDecoder.h"

namespace jpeg {

// What decoding a file's preview by its name came to.
struct PreviewOutcome {
  // False when the file could not be opened, is no regular file or does not
  // begin as a JPEG: its preview is then the caller's to find, errors and all.
  bool jpeg = false;
  // Nothing when the JPEG gave nothing to draw (see DecodeJpegPreview).
  std::optional<PreviewPicture> picture;
};

// Opens the file by its name and decodes the top-left `width` x `height` of
// its JPEG preview with DecodeJpegPreview, over the view that leaves out what
// the picture needs not. Never throws for what the file holds.
PreviewOutcome DecodeJpegPreviewFile(const std::string& fileName, int width, int height,
                                     std::size_t pixelLimit, std::size_t workLimit);

// DecodeJpegPreviewFile on a thread of its own, so that a preview is decoded
// while its file is read for other ends. Destroying the job waits for its
// thread.
class PreviewJob {
 public:
  // Starts nothing, and Take gives an outcome that is no JPEG, when no thread
  // can be had: the caller then decodes the preview itself.
  PreviewJob(std::string fileName, int width, int height, std::size_t pixelLimit,
             std::size_t workLimit);
  PreviewJob(const PreviewJob&) = delete;
  PreviewJob& operator=(const PreviewJob&) = delete;
  ~PreviewJob();

  bool IsFor(const std::string& fileName, int width, int height) const {
    return fileName == file_name_ && width == width_ && height == height_;
  }
  // Waits for the decoding and hands its outcome over, once; a decoding that
  // failed for want of memory gives an outcome that is no JPEG.
  PreviewOutcome Take();

 private:
  std::string file_name_;
  int width_;
  int height_;
  std::future<PreviewOutcome> outcome_;
};

}  // namespace jpeg
