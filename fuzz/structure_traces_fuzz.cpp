// The readers of the file's structure over any bytes of one segment: the
// quantization tables, the frame header, EXIF's size and thumbnail.

#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzMain.h"
#include "fuzz/InputChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::StopOnProblem(fuzz::CheckStructureReaders(jpeg::Bytes(data, data + size)));
  return 0;
}
