// The EXIF reader over any bytes of an APP1 segment.

#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzMain.h"
#include "fuzz/InputChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::StopOnProblem(fuzz::CheckExifTraces(jpeg::Bytes(data, data + size)));
  return 0;
}
