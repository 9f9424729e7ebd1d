// The reader of the version record, over any bytes taken as an executable file.

#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzMain.h"
#include "fuzz/InputChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  StopOnProblem(CheckVersionReading(Bytes(data, data + size)));
  return 0;
}
