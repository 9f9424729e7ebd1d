/*
 * Searches the kept segments of a JPEG for a text and words the outcome as coloured report lines.
 * FindInMarkers prepares the needle once with NeedleBytes, then hands each segment to FirstHitIn
 * and stops at the first hit. Its answer goes back to the caller, who passes it to AnalysisReport
 * for the score and the verdict; nothing is stored here between calls.
 */
#include "analysis/ImageAnalysis.h"

#include <algorithm>

#include "analysis/ReportTexts.h"
#include "support/Text.h"

namespace analysis {

namespace {

std::string FoundLine(const std::string& needle) {
  return kFoundIndentText + needle + kHasBeenFoundText;
}

std::string VerdictLine(const std::string& fileName, std::int32_t score,
                        const VerdictWording& wording) {
  // Both fragments bring their own leading blank, so only the number needs one added here.
  return fileName + wording.afterName + " " + support::IntToText(score) + wording.afterScore;
}

}  // namespace

jpeg::Bytes NeedleBytes(const std::string& needle) {
  std::string trimmed = needle;
  support::Trim(trimmed);
  return jpeg::Bytes(trimmed.begin(), trimmed.end());
}

std::optional<std::size_t> FirstHitIn(jpeg::ByteSpan segment, const jpeg::Bytes& needleBytes) {
  if (segment.size < needleBytes.size()) {
    return std::nullopt;
  }
  const std::uint8_t* const end = segment.data + segment.size;
  // Note: a failing search only passes this segment over, so that one odd
  // segment cannot cost the verdict on the others.
  try {
    const std::uint8_t* const hit =
        std::search(segment.data, end, needleBytes.begin(), needleBytes.end());
    // An empty needle matches at offset 0, except in an empty segment, where the start is also the
    // end and counts as no hit.
    if (hit == end) {
      return std::nullopt;
    }
    return static_cast<std::size_t>(hit - segment.data);
  } catch (...) {
    return std::nullopt;
  }
}

bool FindInMarkers(const jpeg::JpgFile& jpg, const jpeg::ByteSource& jpegBytes,
                   const std::string& needle) {
  if (jpegBytes.Size() == 0 || jpg.markers.empty()) {
    return false;
  }
  const jpeg::Bytes wanted = NeedleBytes(needle);
  for (const auto& marker : jpg.markers) {
    // This tests whether there is an offset, not its value, so a hit at offset 0 counts.
    if (FirstHitIn(jpeg::ByteSpan(marker->data), wanted)) {
      return true;
    }
  }
  return false;
}

std::optional<std::size_t> FirstHitInMarker(const jpeg::BaseMarker& marker,
                                            const std::string& needle) {
  return FirstHitIn(jpeg::ByteSpan(marker.data), NeedleBytes(needle));
}

std::int32_t ImageScore(bool traceFound) {
  // 95 without a trace, 95 - 80 = 15 with one, however many segments hold it.
  return traceFound ? kCleanScore - kTracePenalty : kCleanScore;
}

std::vector<ReportLine> NotJpegReport(const std::string& fileName) {
  return {{fileName + kNotRecognizedText, support::clRed}};
}

std::vector<ReportLine> AnalysisReport(const std::string& fileName, const std::string& needle,
                                       bool traceFound, const VerdictWording& wording) {
  std::vector<ReportLine> lines;
  if (traceFound) {
    lines.push_back({FoundLine(needle), support::clRed});
  }
  lines.push_back({VerdictLine(fileName, ImageScore(traceFound), wording), support::clBtnFace});
  return lines;
}

}  // namespace analysis
