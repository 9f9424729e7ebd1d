// The language file reader, over any bytes.

#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzMain.h"
#include "fuzz/InputChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::StopOnProblem(fuzz::CheckLanguageReading(jpeg::Bytes(data, data + size)));
  return 0;
}
