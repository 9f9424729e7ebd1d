#pragma once

#include <turbojpeg.h>

namespace traces {

// A TurboJPEG decoder or encoder, destroyed when it goes: the look at the
// pixels behind --deep and tessaroll-report's thumbnails hold theirs so, and
// each call makes its own, since a handle keeps the state of one picture.
struct TurboJpegHandle {
  explicit TurboJpegHandle(tjhandle made) : handle(made) {}
  ~TurboJpegHandle() {
    if (handle != nullptr) {
      tjDestroy(handle);
    }
  }
  TurboJpegHandle(const TurboJpegHandle&) = delete;
  TurboJpegHandle& operator=(const TurboJpegHandle&) = delete;
  tjhandle handle;
};

}  // namespace traces
