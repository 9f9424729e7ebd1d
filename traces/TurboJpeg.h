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

// N of the decoder's reduced scale 1/N for a `width` x `height` picture: the
// largest N, up to 8, whose scaled long side still reaches `longSide`; 1 when
// the picture is no longer than that. Only 1/N, since the decoder's other
// factors cost a full decode and more.
int ReducedScaleDenominator(int width, int height, int longSide);

}  // namespace traces
