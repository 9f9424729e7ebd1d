/*
 * Scans a source one bounded view at a time for the end of a 0xFF run, keeping no state between
 * calls.
 */
#include "jpeg/HeaderMarkers.h"

#include <cstddef>

namespace header_markers {

std::uint64_t SkipFill(ByteSource& source, std::uint64_t at) {
  constexpr std::size_t kFillChunk = 4096;
  const std::uint64_t size = source.Size();
  while (at < size) {
    const ByteSpan chunk = source.View(at, kFillChunk);
    // An empty view would leave `at` unmoved and the loop endless, so it counts as the end.
    if (chunk.empty()) {
      return size;
    }
    for (std::size_t i = 0; i < chunk.size; ++i) {
      if (chunk[i] != kMarkerPrefix) {
        return at + i;
      }
    }
    at += chunk.size;
  }
  return size;
}

}  // namespace header_markers
