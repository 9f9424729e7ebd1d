#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "jpeg/ByteSource.h"
#include "jpeg/Bytes.h"
#include "jpeg/JpgFile.h"
#include "support/ReportColours.h"

namespace analysis {

// Every file starts with this score; finding the editor's trace lowers it once.
inline constexpr std::int32_t kCleanScore = 95;
inline constexpr std::int32_t kTracePenalty = 80;

// True when the needle, trimmed, stands byte for byte inside one kept segment
// of `jpg`. Each segment is searched on its own, so a needle split over two is
// not found, nor is one anywhere else in the file. False when `jpegBytes` is
// empty or nothing was kept. The needle itself is not changed. Only the kept
// segments are searched, so the source is asked for nothing but its size.
bool FindInMarkers(const jpeg::JpgFile& jpg, const jpeg::ByteSource& jpegBytes,
                   const std::string& needle);
inline bool FindInMarkers(const jpeg::JpgFile& jpg, jpeg::ByteSpan jpegBytes,
                          const std::string& needle) {
  return FindInMarkers(jpg, jpeg::MemoryByteSource(jpegBytes), needle);
}
inline bool FindInMarkers(const jpeg::JpgFile& jpg, const jpeg::Bytes& jpegBytes,
                          const std::string& needle) {
  return FindInMarkers(jpg, jpeg::ByteSpan(jpegBytes), needle);
}

// Where the needle, trimmed, first stands in one kept segment, counted from the
// start of its data; nothing when it does not. The same search as
// FindInMarkers makes of each segment.
std::optional<std::size_t> FirstHitInMarker(const jpeg::BaseMarker& marker,
                                            const std::string& needle);

// The needle as the search compares it: trimmed, each character a byte. Made
// once for a walk that searches each segment as it meets it.
jpeg::Bytes NeedleBytes(const std::string& needle);
// Where `needleBytes` first stand in a segment's bytes; the same search as
// FirstHitInMarker.
std::optional<std::size_t> FirstHitIn(jpeg::ByteSpan segment, const jpeg::Bytes& needleBytes);

std::int32_t ImageScore(bool traceFound);

struct ReportLine {
  std::string text;
  support::Colour colour;

  bool operator==(const ReportLine& other) const {
    return text == other.text && colour == other.colour;
  }
};

// What the report says of a file that does not begin FF D8.
std::vector<ReportLine> NotJpegReport(const std::string& fileName);

// The language's fragments of the verdict line: the one behind the file name
// and the one behind the score. Each brings its own leading blank.
struct VerdictWording {
  std::string afterName;
  std::string afterScore;
};

// What the report says of an analysed JPEG: the warning naming the needle when
// it was found, then the verdict with the score.
std::vector<ReportLine> AnalysisReport(const std::string& fileName, const std::string& needle,
                                       bool traceFound, const VerdictWording& wording);

}  // namespace analysis
