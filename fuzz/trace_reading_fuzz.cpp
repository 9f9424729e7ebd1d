// The header walk and every reader behind it over any bytes of a file; the
// APP14 reader is reached only this way.

#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzMain.h"
#include "fuzz/InputChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::StopOnProblem(fuzz::CheckTraceReading(jpeg::Bytes(data, data + size)));
  return 0;
}
