#include "fuzz/InputChecks.h"

#include <cstdint>
#include <sstream>
#include <string_view>
#include <vector>

#include "analysis/ImageAnalysis.h"
#include "analysis/ReportTexts.h"
#include "jpeg/JpgFile.h"
#include "lang/LanguageFile.h"
#include "support/CustomException.h"
#include "support/Text.h"

namespace {

// A segment's length field holds at most this many bytes, itself included.
constexpr std::size_t kLongestSegment = 0xFFFF;

std::string_view View(const Bytes& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The search done another way, so that the two can be compared.
bool AnyKeptSegmentHolds(const JpgFile& jpg, std::string_view needle) {
  for (const auto& marker : jpg.markers) {
    if (View(marker->data).find(needle) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

std::string CheckKeptSegments(const JpgFile& jpg, std::size_t size) {
  std::size_t keptBytes = 0;
  for (const auto& marker : jpg.markers) {
    if (marker->code != kApp13Marker && marker->code != kCommentMarker) {
      return "a segment of code " + std::to_string(marker->code) + " was kept";
    }
    if (marker->data.size() > kLongestSegment) {
      return "a kept segment holds " + std::to_string(marker->data.size()) + " bytes";
    }
    keptBytes += marker->data.size();
  }
  // The kept segments are slices of the buffer that do not overlap.
  if (keptBytes > size) {
    return "the kept segments hold " + std::to_string(keptBytes) + " bytes of a buffer of " +
           std::to_string(size);
  }
  return "";
}

std::string CheckRecord(const LangCaptions& record) {
  if (record.language != 0 && record.language != 1) {
    return "a record has the language " + std::to_string(record.language);
  }
  if (record.name.empty()) {
    return "a record has no component name";
  }
  for (const char byte : record.name) {
    if (IsWhiteSpace(static_cast<unsigned char>(byte))) {
      return "a component name holds white space";
    }
  }
  if (record.caption.size() > kLongestCaption) {
    return "a caption holds " + std::to_string(record.caption.size()) + " bytes";
  }
  if (record.component != nullptr) {
    return "a record was bound while it was read";
  }
  return "";
}

}  // namespace

std::string CheckMarkerWalk(const Bytes& bytes) {
  JpgFile jpg;
  jpg.ScanMarkers(bytes);
  if (std::string problem = CheckKeptSegments(jpg, bytes.size()); !problem.empty()) {
    return problem;
  }
  const bool found = FindInMarkers(jpg, bytes, kEditorTraceText);
  if (found != (!bytes.empty() && AnyKeptSegmentHolds(jpg, kEditorTraceText))) {
    return found ? "the needle was found where no kept segment holds it"
                 : "the needle in a kept segment was missed";
  }
  const std::int32_t score = ImageScore(found);
  if (score != kCleanScore && score != kCleanScore - kTracePenalty) {
    return "the score is " + std::to_string(score);
  }
  return "";
}

std::string CheckLanguageReading(const Bytes& bytes) {
  std::istringstream stream(std::string(bytes.begin(), bytes.end()));
  std::vector<LangCaptions> table;
  try {
    ReadCaptions(stream, table);
  } catch (const CustomException& error) {
    if (error.Message() != "Unknown language" && error.Message() != EndOfFileText) {
      return "the reading failed with \"" + error.Message() + "\"";
    }
  }
  // Every record takes at least a code, a blank and a name.
  if (table.size() > bytes.size() / 4) {
    return std::to_string(table.size()) + " records came from " + std::to_string(bytes.size()) +
           " bytes";
  }
  for (const LangCaptions& record : table) {
    if (std::string problem = CheckRecord(record); !problem.empty()) {
      return problem;
    }
  }
  return "";
}
