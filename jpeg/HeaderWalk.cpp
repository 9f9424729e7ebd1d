#include "jpeg/HeaderWalk.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace jpeg {

namespace {

constexpr std::uint8_t kMarkerPrefix = 0xFF;
constexpr std::uint8_t kStartOfImage = 0xD8;
constexpr std::uint8_t kEndOfImage = 0xD9;
constexpr std::uint8_t kStartOfScan = 0xDA;
constexpr std::uint8_t kTemporary = 0x01;
constexpr std::uint8_t kFirstRestart = 0xD0;
constexpr std::uint8_t kLastRestart = 0xD7;

// SOI, RSTn and TEM stand alone (EOI too, but it ends a walk first); every
// other marker is followed by a length.
bool HasNoLength(std::uint8_t code) {
  return code == kTemporary || code == kStartOfImage ||
         (code >= kFirstRestart && code <= kLastRestart);
}

// The offset of the first byte from `at` on that is not a fill byte, or the
// source's size when there is none. A long run of them costs a read a chunk.
std::uint64_t SkipFill(ByteSource& source, std::uint64_t at) {
  constexpr std::size_t kFillChunk = 4096;
  const std::uint64_t size = source.Size();
  while (at < size) {
    const ByteSpan chunk = source.View(at, kFillChunk);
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

}  // namespace

std::optional<std::uint64_t> WalkHeaderMarkers(
    ByteSource& source, const std::function<bool(const HeaderMarker&)>& visit) {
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
    HeaderMarker marker;
    marker.code = code;
    marker.markerAt = at;
    marker.bytesAt = codeAt + 3;
    marker.byteCount = length - 2u;
    if (!visit(marker)) {
      return std::nullopt;
    }
    at = marker.bytesAt + marker.byteCount;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> WalkHeader(ByteSource& source,
                                        const std::function<bool(std::uint8_t code)>& wanted,
                                        const std::function<void(const HeaderSegment&)>& visit) {
  return WalkHeaderMarkers(source, [&](const HeaderMarker& marker) {
    if (wanted(marker.code)) {
      HeaderSegment segment;
      segment.code = marker.code;
      segment.offset = marker.bytesAt;
      segment.bytes = source.View(marker.bytesAt, static_cast<std::size_t>(marker.byteCount));
      visit(segment);
    }
    return true;
  });
}

}  // namespace jpeg
