// The header walk here follows ITU-T T.81 B.1.1 (fill bytes before a marker,
// no length after SOI, EOI, RSTn and TEM), as a decoder does; the walk of
// JpgFile keeps its own rules for the verdict and cannot be used to cut a
// file for one.
#include "jpeg/PreviewRanges.h"

#include <cstddef>
#include <cstring>

#include "jpeg/HeaderMarkers.h"

namespace {

using namespace header_markers;

constexpr std::uint8_t kApp0 = 0xE0;
constexpr std::uint8_t kApp1 = 0xE1;
constexpr std::uint8_t kApp2 = 0xE2;
constexpr std::uint8_t kApp14 = 0xEE;
constexpr std::uint8_t kLastApp = 0xEF;
constexpr std::uint8_t kComment = 0xFE;

// What the decoder reads of APP1 and APP2: the orientation in EXIF, the
// colour space in an ICC profile. Other segments of those codes (XMP, say)
// it only keeps.
constexpr char kExifSignature[] = "Exif\0";
constexpr char kIccSignature[] = "ICC_PROFILE\0";
constexpr std::size_t kLongestSignature = sizeof(kIccSignature) - 1;

// A header crafted of many small segments, kept and left out by turns, would
// make as many ranges. Past this many every application segment is left out
// too, so that runs of them and of comments make one gap; past twice as many
// the rest is given as it stands.
constexpr std::size_t kMostRanges = 4096;

bool StartsWith(ByteSpan bytes, const char* signature, std::size_t length) {
  return bytes.size >= length && std::memcmp(bytes.data, signature, length) == 0;
}

// Whether the decoder can do without the segment whose bytes after the
// length field begin at `bytesAt`.
bool LeftOut(ByteSource& source, std::uint8_t code, std::uint64_t bytesAt, bool everyApp) {
  if (code == kComment || (everyApp && code >= kApp0 && code <= kLastApp)) {
    return true;
  }
  if (code < kApp0 || code > kLastApp || code == kApp0 || code == kApp14) {
    return false;
  }
  if (code == kApp1 || code == kApp2) {
    const ByteSpan start = source.View(bytesAt, kLongestSignature);
    return code == kApp1 ? !StartsWith(start, kExifSignature, sizeof(kExifSignature) - 1)
                         : !StartsWith(start, kIccSignature, sizeof(kIccSignature) - 1);
  }
  return true;
}

}  // namespace

std::vector<ByteRange> PreviewRanges(ByteSource& source) {
  const std::uint64_t size = source.Size();
  std::vector<ByteRange> ranges;
  // The start of the run of bytes not yet given.
  std::uint64_t kept = 0;
  const auto leaveOut = [&](std::uint64_t from, std::uint64_t to) {
    if (from > kept) {
      ranges.push_back({kept, from - kept});
    }
    kept = to;
  };
  const ByteSpan start = source.View(0, 2);
  std::uint64_t at = 2;
  if (start.size == 2 && start[0] == kMarkerPrefix && start[1] == kStartOfImage) {
    while (at < size && ranges.size() < 2 * kMostRanges) {
      ByteSpan head = source.View(at, 4);
      if (head.size < 2 || head[0] != kMarkerPrefix) {
        break;
      }
      std::uint64_t codeAt = at + 1;
      if (head[1] == kMarkerPrefix) {
        // Fill bytes: the last 0xFF of a run is the marker's own.
        codeAt = SkipFill(source, at + 1);
        head = source.View(codeAt - 1, 4);
        if (head.size < 2) {
          break;
        }
      }
      const std::uint8_t code = head[1];
      if (code == 0x00 || code == kEndOfImage || code == kStartOfScan) {
        break;
      }
      if (HasNoLength(code)) {
        at = codeAt + 1;
        continue;
      }
      if (head.size < 4) {
        break;
      }
      const std::uint64_t length = head[2] * 256u + head[3];
      const std::uint64_t end = codeAt + 1 + length;
      if (length < 2 || end > size) {
        break;
      }
      if (LeftOut(source, code, codeAt + 3, ranges.size() >= kMostRanges)) {
        leaveOut(at, end);
      }
      at = end;
    }
  }
  if (kept < size) {
    ranges.push_back({kept, size - kept});
  }
  return ranges;
}
