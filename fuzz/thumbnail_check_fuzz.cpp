// The look at the pixels over any bytes of a file: the thumbnail found by the
// header walk, the plans of both decodes, libjpeg-turbo and the comparison.

#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzMain.h"
#include "fuzz/InputChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::StopOnProblem(fuzz::CheckThumbnailComparison(jpeg::Bytes(data, data + size)));
  return 0;
}
