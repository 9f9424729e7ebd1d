#include "jpeg/HeaderWalk.h"

#include <cstddef>
#include <cstdint>
#include <optional>

#include "jpeg/HeaderMarkers.h"

using namespace header_markers;

std::optional<std::uint64_t> WalkHeader(ByteSource& source,
                                        const std::function<bool(std::uint8_t code)>& wanted,
                                        const std::function<void(const HeaderSegment&)>& visit) {
  const std::uint64_t size = source.Size();
  {
    const ByteSpan start = source.View(0, 2);
    if (start.size < 2 || start[0] != kMarkerPrefix || start[1] != kStartOfImage) {
      return std::nullopt;
    }
  }
  std::uint64_t at = 2;
  while (at < size) {
    // A marker, its code and its length, read at once; fill bytes are rare.
    ByteSpan head = source.View(at, 4);
    if (head.size < 2 || head[0] != kMarkerPrefix) {
      return std::nullopt;  // Bytes that are not a marker: the header ends here.
    }
    std::uint64_t codeAt = at + 1;
    if (head[1] == kMarkerPrefix) {
      // The last 0xFF of a run is the marker's own; the code follows it.
      codeAt = SkipFill(source, at + 1);
      head = source.View(codeAt - 1, 4);
      if (head.size < 2) {
        return std::nullopt;
      }
    }
    const std::uint8_t code = head[1];
    if (code == kStartOfScan) {
      return codeAt - 1;
    }
    if (code == 0x00 || code == kEndOfImage) {
      return std::nullopt;  // 0xFF00 is no marker; the end of image ends the header.
    }
    if (HasNoLength(code)) {
      at = codeAt + 1;
      continue;
    }
    if (head.size < 4) {
      return std::nullopt;
    }
    const std::uint16_t length = static_cast<std::uint16_t>((head[2] << 8) | head[3]);
    if (length < 2) {
      return std::nullopt;
    }
    const std::uint64_t bytesAt = codeAt + 3;
    const std::size_t byteCount = length - 2u;
    if (wanted(code)) {
      HeaderSegment segment;
      segment.code = code;
      segment.offset = bytesAt;
      segment.bytes = source.View(bytesAt, byteCount);
      visit(segment);
    }
    at = bytesAt + byteCount;
  }
  return std::nullopt;
}
