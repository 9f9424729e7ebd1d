// The report's thumbnail maker over any bytes of a file: its EXIF reader and
// libjpeg-turbo's reduced decode behind it.

#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzMain.h"
#include "fuzz/InputChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::StopOnProblem(fuzz::CheckReportThumbnail(jpeg::Bytes(data, data + size)));
  return 0;
}
