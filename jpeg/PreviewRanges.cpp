// The header is walked by ITU-T T.81 B.1.1, as a decoder walks it, with the
// walk that the traces' readers use; the walk of JpgFile keeps its own rules
// for the verdict and cannot be used to cut a file for one.
#include "jpeg/PreviewRanges.h"

#include <cstddef>
#include <cstring>

#include "jpeg/HeaderWalk.h"

namespace jpeg {

namespace {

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
  WalkHeaderMarkers(source, [&](const HeaderMarker& marker) {
    const std::uint64_t end = marker.bytesAt + marker.byteCount;
    if (ranges.size() >= 2 * kMostRanges || end > size) {
      return false;
    }
    if (LeftOut(source, marker.code, marker.bytesAt, ranges.size() >= kMostRanges)) {
      leaveOut(marker.markerAt, end);
    }
    return true;
  });
  if (kept < size) {
    ranges.push_back({kept, size - kept});
  }
  return ranges;
}

}  // namespace jpeg
