#include "jpeg/PreviewJob.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <exception>
#include <system_error>
#include <utility>

#include "jpeg/PreviewView.h"

namespace jpeg {

namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  int Get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

PreviewOutcome DecodeJpegPreviewFile(const std::string& fileName, int width, int height,
                                     std::size_t pixelLimit, std::size_t workLimit) {
  // Not blocking, so that a FIFO named like a picture is turned away by its
  // kind instead of waiting for a writer.
  const Descriptor file(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  const std::optional<PreviewView> view =
      file.Get() >= 0 ? PreviewView::OfRegularFile(file.Get()) : std::nullopt;
  if (!view || !StartsAsJpeg(*view)) {
    return {};
  }
  PreviewOutcome outcome;
  outcome.jpeg = true;
  outcome.picture = DecodeJpegPreview(*view, width, height, pixelLimit, workLimit);
  return outcome;
}

PreviewJob::PreviewJob(std::string fileName, int width, int height, std::size_t pixelLimit,
                       std::size_t workLimit)
    : file_name_(std::move(fileName)), width_(width), height_(height) {
  try {
    outcome_ = std::async(std::launch::async, DecodeJpegPreviewFile, file_name_, width, height,
                          pixelLimit, workLimit);
  } catch (const std::system_error&) {
    // Out of threads: Take finds no outcome.
  }
}

PreviewJob::~PreviewJob() {
  if (outcome_.valid()) {
    outcome_.wait();
  }
}

PreviewOutcome PreviewJob::Take() {
  if (!outcome_.valid()) {
    return {};
  }
  try {
    return outcome_.get();
  } catch (const std::exception&) {
    // Memory the thread could not have; the caller's own decoding meets the
    // same want and reports it.
    return {};
  }
}

}  // namespace jpeg
