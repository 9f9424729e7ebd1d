// The window's preview decoder over any bytes of a file: the view that leaves
// out what the picture needs not, libjpeg-turbo behind it, the box's part and
// the whole picture.

#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzMain.h"
#include "fuzz/InputChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::StopOnProblem(fuzz::CheckPreviewDecoding(jpeg::Bytes(data, data + size)));
  return 0;
}
