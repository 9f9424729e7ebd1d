/*
 * Runs the readers and decoders on arbitrary bytes and turns the first broken rule into a
 * sentence, with an empty string meaning that nothing was wrong. Checks of a single segment hand
 * the reader a made-up file offset, while whole-file checks count from zero; both kinds of trace
 * list end in the same test of names, range and order. Where a result can be had in two ways, as
 * with the marker search, the XMP packet and the preview, both are computed and must agree. The
 * checks share only constants and a fixed table of trace names, so they can run in any order.
 */
#include "fuzz/InputChecks.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/ImageAnalysis.h"
#include "analysis/ReportTexts.h"
#include "jpeg/FrameHeader.h"
#include "jpeg/JpgFile.h"
#include "jpeg/PreviewDecoder.h"
#include "jpeg/PreviewView.h"
#include "lang/LanguageFile.h"
#include "report/Thumbnail.h"
#include "support/CustomException.h"
#include "support/Text.h"
#include "traces/SegmentBytes.h"
#include "traces/StructureTraces.h"
#include "traces/ThumbnailCheck.h"
#include "traces/Traces.h"

namespace fuzz {

namespace {

// A segment's length field holds at most this many bytes, itself included.
constexpr std::size_t kLongestSegment = 0xFFFF;

// Borrows the bytes without copying, so the view must not outlive them or any change to their
// storage.
std::string_view View(const jpeg::Bytes& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The search done another way, so that the two can be compared.
bool AnyKeptSegmentHolds(const jpeg::JpgFile& jpg, std::string_view needle) {
  // Each segment is searched by itself, so a needle that begins in one segment and ends in the
  // next does not count.
  for (const auto& marker : jpg.markers) {
    if (View(marker->data).find(needle) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

std::string CheckKeptSegments(const jpeg::JpgFile& jpg, std::size_t size) {
  std::size_t keptBytes = 0;
  for (const auto& marker : jpg.markers) {
    if (marker->code != jpeg::kApp13Marker && marker->code != jpeg::kCommentMarker) {
      return "a segment of code " + std::to_string(marker->code) + " was kept";
    }
    if (marker->data.size() > kLongestSegment) {
      return "a kept segment holds " + std::to_string(marker->data.size()) + " bytes";
    }
    // Summing over all segments exposes bytes kept twice: two segments of 40 bytes out of a buffer
    // of 60 make 80 and are refused.
    keptBytes += marker->data.size();
  }
  // The kept segments are slices of the buffer that do not overlap.
  if (keptBytes > size) {
    return "the kept segments hold " + std::to_string(keptBytes) + " bytes of a buffer of " +
           std::to_string(size);
  }
  return "";
}

// Tests one record as the reading leaves it, before it is tied to a component, which is why the
// pointer must still be null.
std::string CheckRecord(const lang::LangCaptions& record) {
  if (record.language != 0 && record.language != 1) {
    return "a record has the language " + std::to_string(record.language);
  }
  if (record.name.empty()) {
    return "a record has no component name";
  }
  for (const char byte : record.name) {
    // The cast keeps bytes from 0x80 up from becoming negative where char is signed.
    if (support::IsWhiteSpace(static_cast<unsigned char>(byte))) {
      return "a component name holds white space";
    }
  }
  if (record.caption.size() > lang::kLongestCaption) {
    return "a caption holds " + std::to_string(record.caption.size()) + " bytes";
  }
  if (record.component != nullptr) {
    return "a record was bound while it was read";
  }
  return "";
}

// Where the fuzzed segment stands in its imagined file: far enough from zero
// that an offset counted from the segment would show.
constexpr std::uint64_t kSegmentOffset = 0x10000;

using TraceReader = std::vector<traces::Trace> (*)(jpeg::ByteSpan, std::uint64_t);

// The kinds and places a reader may name.
const std::set<std::pair<std::string, std::string>>& KnownTraces() {
  // Built once, on the first call. Kind and place are looked up as a pair, so a known kind at the
  // wrong place is refused, and a reader that gains a new trace needs its pair added here.
  static const std::set<std::pair<std::string, std::string>> known = {
      {"software", "EXIF Software"},
      {"camera", "EXIF Make and Model"},
      {"modified", "EXIF DateTime and DateTimeOriginal"},
      {"software", "Photoshop version info"},
      {"photoshop-save", "Photoshop JPEG quality"},
      {"photoshop-resources", "Photoshop image resources"},
      {"software", "XMP CreatorTool"},
      {"software", "XMP History"},
      {"adobe-app14", "APP14 Adobe"},
      {"dimensions", "EXIF PixelXDimension and frame"},
      {"quantization", "DQT"},
      {"layout", "segment order"},
      {"thumbnail", "EXIF thumbnail"},
      {"trailer", "after end of image"},
  };
  return known;
}

// Each trace names a known field, has a text, lies within [first, first +
// size), and comes no earlier than the one before it. A text taken from the
// bytes unchanged stands at its offset.
std::string CheckTraceList(const std::vector<traces::Trace>& traceList, const jpeg::Bytes& file,
                           std::uint64_t first, std::uint64_t size) {
  // Starting at zero lets the first trace stand anywhere in range; later ones may share an offset
  // but not go back.
  std::uint64_t previous = 0;
  for (const traces::Trace& trace : traceList) {
    const std::string name = trace.kind + " " + trace.where;
    if (KnownTraces().count({trace.kind, trace.where}) == 0) {
      return "an unknown trace " + name;
    }
    if (trace.text.empty()) {
      return "a trace " + name + " without text";
    }
    // The lower bound is tested first because the subtraction is unsigned and would wrap. With
    // first 0x10000 and size 10, offset 0x10009 passes and 0x1000A is refused; with size 0 every
    // trace is refused.
    if (trace.offset < first || trace.offset - first >= size) {
      return "the trace " + name + " at " + std::to_string(trace.offset) + " lies outside [" +
             std::to_string(first) + ", " + std::to_string(first + size) + ")";
    }
    if (trace.offset < previous) {
      return "the trace " + name + " comes before the one ahead of it";
    }
    previous = trace.offset;
    if (trace.where == "EXIF Software" || trace.kind == "camera" || trace.kind == "modified") {
      const std::uint64_t at = trace.offset - first;
      // A software text is compared whole, even if it holds " / ". For the other two kinds only
      // the part before the first " / " must stand at the offset: "Abc / X1" is compared as "Abc".
      // Without a separator, find gives npos and substr keeps the whole text.
      const std::string value =
          trace.kind == "software" ? trace.text : trace.text.substr(0, trace.text.find(" / "));
      // The range test above has shown that the offset lies below the size, and the callers pass
      // the file's own size, so the subtraction cannot wrap. Testing the length first keeps memcmp
      // within the bytes.
      if (value.size() > file.size() - at ||
          std::memcmp(value.data(), file.data() + at, value.size()) != 0) {
        return "the text of " + name + " does not stand at its offset";
      }
    }
  }
  return "";
}

// Any standard exception counts as a failure here: a segment reader has to cope with damaged bytes
// by giving fewer traces, not by throwing.
std::string CheckSegmentReader(TraceReader reader, const jpeg::Bytes& bytes) {
  std::vector<traces::Trace> traceList;
  try {
    traceList = reader(jpeg::ByteSpan(bytes), kSegmentOffset);
  } catch (const std::exception& error) {
    return std::string("the reader threw: ") + error.what();
  }
  return CheckTraceList(traceList, bytes, kSegmentOffset, bytes.size());
}

// A source over memory that stops the run when asked for bytes outside it.
class CheckedSource : public jpeg::ByteSource {
 public:
  explicit CheckedSource(const jpeg::Bytes& bytes) : memory_(jpeg::ByteSpan(bytes)) {}
  std::uint64_t Size() const override { return memory_.Size(); }
  jpeg::ByteSpan View(std::uint64_t offset, std::size_t length) override {
    // An offset equal to the size is allowed, as the end of the file. Only the first bad offset is
    // noted, and the request is still passed on, so the walk runs to its end and the caller must
    // look at the problem afterwards.
    if (offset > memory_.Size() && problem.empty()) {
      problem = "the walk asked for bytes at " + std::to_string(offset) + " of " +
                std::to_string(memory_.Size());
    }
    return memory_.View(offset, length);
  }
  std::string problem;

 private:
  jpeg::MemoryByteSource memory_;
};

}  // namespace

// Compares the program's search with the plain one above. The score then has just two allowed
// values: the clean one, or that less a single penalty, however many segments hold the needle.
std::string CheckMarkerWalk(const jpeg::Bytes& bytes) {
  jpeg::JpgFile jpg;
  jpg.ScanMarkers(bytes);
  if (std::string problem = CheckKeptSegments(jpg, bytes.size()); !problem.empty()) {
    return problem;
  }
  const bool found = analysis::FindInMarkers(jpg, bytes, analysis::kEditorTraceText);
  // Empty input must give no find, whatever the list of markers holds.
  if (found != (!bytes.empty() && AnyKeptSegmentHolds(jpg, analysis::kEditorTraceText))) {
    return found ? "the needle was found where no kept segment holds it"
                 : "the needle in a kept segment was missed";
  }
  const std::int32_t score = analysis::ImageScore(found);
  if (score != analysis::kCleanScore && score != analysis::kCleanScore - analysis::kTracePenalty) {
    return "the score is " + std::to_string(score);
  }
  return "";
}

// A reading that fails partway still leaves its earlier records in the table, and these are
// checked like those of a complete reading.
std::string CheckLanguageReading(const jpeg::Bytes& bytes) {
  std::istringstream stream(std::string(bytes.begin(), bytes.end()));
  std::vector<lang::LangCaptions> table;
  try {
    lang::ReadCaptions(stream, table);
  } catch (const support::CustomException& error) {
    // Only these two messages are expected of bad input; any other one is reported as a problem.
    if (error.Message() != "Unknown language" && error.Message() != support::EndOfFileText) {
      return "the reading failed with \"" + error.Message() + "\"";
    }
  }
  // Every record takes at least a code, a blank and a name.
  if (table.size() > bytes.size() / 4) {
    return std::to_string(table.size()) + " records came from " + std::to_string(bytes.size()) +
           " bytes";
  }
  for (const lang::LangCaptions& record : table) {
    if (std::string problem = CheckRecord(record); !problem.empty()) {
      return problem;
    }
  }
  return "";
}

std::string CheckExifTraces(const jpeg::Bytes& bytes) {
  return CheckSegmentReader(traces::ReadExifTraces, bytes);
}

std::string CheckImageResourceTraces(const jpeg::Bytes& bytes) {
  return CheckSegmentReader(traces::ReadImageResourceTraces, bytes);
}

// Tests the traces first, then compares the quick reader with the full parse. The lists must be
// equal, so a differing trace fails as well as a missing one.
std::string CheckXmpTraces(const jpeg::Bytes& bytes) {
  const std::string problem = CheckSegmentReader(traces::ReadXmpTraces, bytes);
  if (!problem.empty()) {
    return problem;
  }
  // The look that spares most packets the parse must never cost a trace.
  if (traces::ReadXmpTraces(jpeg::ByteSpan(bytes), kSegmentOffset) !=
      traces::detail::ParseXmpTraces(jpeg::ByteSpan(bytes), kSegmentOffset)) {
    return "the packet was passed over, but its parse gives traces";
  }
  return "";
}

std::string CheckTraceReading(const jpeg::Bytes& bytes) {
  CheckedSource source(bytes);
  std::vector<traces::Trace> traceList;
  try {
    traceList = traces::ReadTraces(source);
  } catch (const std::exception& error) {
    return std::string("the reading threw: ") + error.what();
  }
  // A step outside the file is reported ahead of the traces, which may be wrong only because of
  // it.
  if (!source.problem.empty()) {
    return source.problem;
  }
  return CheckTraceList(traceList, bytes, 0, bytes.size());
}

std::string CheckStructureReaders(const jpeg::Bytes& bytes) {
  const jpeg::ByteSpan span(bytes);
  // As a DQT segment: the tables lie inside it, one after another, and the
  // quality guessed from them is one of the scale's.
  const std::vector<jpeg::QuantizationTable> tables = jpeg::ReadQuantizationTables(span);
  // Holds the place where the next table must start, so that a gap or an overlap shows at once.
  std::size_t end = 0;
  for (const jpeg::QuantizationTable& table : tables) {
    if (table.at != end || table.slot > 3) {
      return "a table stands at " + std::to_string(table.at) + " where " + std::to_string(end) +
             " was due";
    }
    // One leading byte, then 64 values of one or two bytes: two narrow tables stand at 0 and 65
    // and end at 130, while a wide one takes 129 bytes.
    end = table.at + 1 + (table.wide ? 128 : 64);
  }
  if (end > bytes.size()) {
    return "the tables reach past the segment";
  }
  // An estimate may be missing only when no table was read.
  if (const auto estimate = jpeg::EstimateQuality(tables)) {
    if (estimate->quality < 1 || estimate->quality > 100) {
      return "the quality is " + std::to_string(estimate->quality);
    }
  } else if (!tables.empty()) {
    return "tables gave no quality";
  }
  // As a frame header: a size only when both halves are not zero.
  if (const auto frame = jpeg::ReadFrameSize(span)) {
    if (frame->width == 0 || frame->height == 0) {
      return "a frame of no size was read";
    }
  }
  // As an APP1 segment: the thumbnail lies inside it, and its own header is
  // walked without leaving it.
  traces::detail::ExifFacts facts;
  const std::vector<traces::Trace> traceList =
      traces::detail::ReadExif(span, kSegmentOffset, &facts);
  if (std::string problem = CheckTraceList(traceList, bytes, kSegmentOffset, bytes.size());
      !problem.empty()) {
    return problem;
  }
  if (facts.thumbnail) {
    const jpeg::ByteSpan thumbnail = facts.thumbnail->bytes;
    // The thumbnail must be a slice of the very bytes passed in, not a copy, or comparing the
    // pointers would mean nothing. Its file offset must agree with the slice: one that starts 20
    // bytes in has to report 0x10014.
    if (thumbnail.data < span.data || thumbnail.data + thumbnail.size > span.data + span.size ||
        facts.thumbnail->at !=
            kSegmentOffset + static_cast<std::uint64_t>(thumbnail.data - span.data)) {
      return "the thumbnail lies outside its segment";
    }
    // The result is dropped; the call is there to run the header walk over these bytes.
    traces::detail::ThumbnailFrame(thumbnail);
  }
  return "";
}

std::string CheckReportThumbnail(const jpeg::Bytes& bytes) {
  jpeg::MemoryByteSource source(jpeg::ByteSpan(bytes.data(), bytes.size()));
  const traces::ThumbnailPlace facts = traces::FindThumbnail(source);
  // A length of zero means no thumbnail, and the place is then ignored. Comparing with what is
  // left after the start avoids a sum that could overflow.
  if (facts.length > 0 && (facts.at > bytes.size() || facts.length > bytes.size() - facts.at)) {
    return "the EXIF thumbnail reaches outside the file";
  }
  // Tested even when no thumbnail was found, so the default orientation has to be in range too.
  if (facts.orientation < 1 || facts.orientation > 8) {
    return "an orientation outside 1 to 8";
  }
  report::Thumbnail made;
  try {
    made = report::MakeThumbnail(bytes.data(), bytes.size(), true);
  } catch (const std::exception& error) {
    return std::string("the thumbnail maker threw: ") + error.what();
  }
  if (made.source == report::ThumbnailSource::kNone) {
    return made.note.empty() ? "no thumbnail and no reason given" : "";
  }
  // Multiplying before dividing keeps the fifth exact in whole numbers: a side of 160 would give
  // 192.
  const int limit = made.source == report::ThumbnailSource::kExif ? report::kThumbnailSide * 6 / 5
                                                                  : report::kThumbnailSide;
  // The size comes first, so the two bytes are read only if they exist.
  if (made.jpeg.size() < 2 || made.jpeg[0] != 0xFF || made.jpeg[1] != 0xD8) {
    return "a thumbnail that is no JPEG";
  }
  if (made.width <= 0 || made.height <= 0 || made.width > limit || made.height > limit) {
    return "a thumbnail of " + std::to_string(made.width) + " x " + std::to_string(made.height);
  }
  return "";
}

std::string CheckThumbnailComparison(const jpeg::Bytes& bytes) {
  jpeg::MemoryByteSource source(jpeg::ByteSpan(bytes.data(), bytes.size()));
  traces::ThumbnailPlace place;
  std::optional<traces::Trace> trace;
  try {
    // Fills in the place that the comparison below needs, so it must run first. Its traces are
    // dropped here, as the check of trace reading covers them.
    traces::ReadTraces(source, &place);
    trace = traces::CompareThumbnail(source, place);
  } catch (const std::exception& error) {
    return std::string("the look at the pixels threw: ") + error.what();
  }
  if (place.length > 0 && (place.at > bytes.size() || place.length > bytes.size() - place.at)) {
    return "the thumbnail's place reaches outside the file";
  }
  if (place.orientation < 1 || place.orientation > 8) {
    return "an orientation outside 1 to 8";
  }
  if (!trace) {
    return "";
  }
  if (place.length == 0) {
    return "a trace of the pixels of a file without a thumbnail";
  }
  // These two kinds are not in the table of known traces, so they are tested here instead of with
  // the trace list.
  if (trace->kind != "thumbnail-mismatch" && trace->kind != "thumbnail-unchecked") {
    return "a trace of kind " + trace->kind;
  }
  if (trace->offset != place.at || trace->text.empty()) {
    return "a trace of the pixels away from the thumbnail or without a text";
  }
  return "";
}

namespace {

// The preview's box in the window, and a bound that keeps a whole picture
// decoded, and the decoder's work, small.
constexpr int kBoxWidth = 654;
constexpr int kBoxHeight = 147;
constexpr std::size_t kWholePictureLimit = 16 * 1024 * 1024;

// The width and height given are upper limits, not the expected size. They are tested first, so
// that the casts below never see a negative number.
std::string CheckPicture(const jpeg::PreviewPicture& picture, int width, int height) {
  if (picture.width <= 0 || picture.height <= 0 || picture.width > width ||
      picture.height > height) {
    return "a picture of " + std::to_string(picture.width) + " x " +
           std::to_string(picture.height) + " decoded for at most " + std::to_string(width) +
           " x " + std::to_string(height);
  }
  const std::size_t pixel = picture.format == jpeg::PreviewPicture::Format::kGray8 ? 1 : 4;
  // The pixels are stored in units of four bytes. A grey picture 5 wide and 3 high needs a stride
  // of at least 8, and with that stride 24 bytes, or 6 units.
  if (picture.stride % 4 != 0 || picture.stride < pixel * static_cast<std::size_t>(picture.width) ||
      picture.pixels.size() * 4 < picture.stride * static_cast<std::size_t>(picture.height)) {
    return "rows that do not fit the picture's pixels";
  }
  return "";
}

}  // namespace

// Decodes the same file twice, once cut to the box and once uncut, and compares the part they
// share.
std::string CheckPreviewDecoding(const jpeg::Bytes& bytes) {
  // The decoder reads a file by its descriptor, as the window opens it.
  const int fd = ::memfd_create("preview", MFD_CLOEXEC);
  // Failing to make or fill the memory file says nothing about the input, so it counts as no
  // problem.
  if (fd < 0) {
    return "";
  }
  std::size_t written = 0;
  // A write may take fewer bytes than asked, so each round goes on from where the last one
  // stopped. Empty input skips the loop and is decoded as an empty file.
  while (written < bytes.size()) {
    const ssize_t done = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (done <= 0) {
      ::close(fd);
      return "";
    }
    written += static_cast<std::size_t>(done);
  }
  // Problems are gathered here instead of returned at once, so that every way out of the decoding
  // passes the close at the end.
  std::string problem;
  try {
    const jpeg::PreviewView view = jpeg::PreviewView::Of(fd, bytes.size());
    const std::optional<jpeg::PreviewPicture> box = jpeg::DecodeJpegPreview(
        view, kBoxWidth, kBoxHeight, kWholePictureLimit, kWholePictureLimit);
    // A JPEG side is at most 65535, so a box of this size cuts nothing off.
    const std::optional<jpeg::PreviewPicture> whole =
        jpeg::DecodeJpegPreview(view, 1 << 30, 1 << 30, kWholePictureLimit, kWholePictureLimit);
    if (box) {
      problem = CheckPicture(*box, kBoxWidth, kBoxHeight);
    }
    if (problem.empty() && whole) {
      problem = CheckPicture(*whole, 1 << 30, 1 << 30);
    }
    // Either decoding may give no picture, and the comparison needs both.
    if (problem.empty() && box && whole) {
      const std::size_t pixel = box->format == jpeg::PreviewPicture::Format::kGray8 ? 1 : 4;
      // Only visible pixels are compared, since the padding at the end of a row carries no
      // picture.
      const std::size_t row = pixel * static_cast<std::size_t>(box->width);
      const auto* shown = reinterpret_cast<const std::uint8_t*>(box->pixels.data());
      const auto* all = reinterpret_cast<const std::uint8_t*>(whole->pixels.data());
      // A picture of 1000 x 100 must come out of the box as 654 x 100: each side is cut on its
      // own, without scaling.
      if (box->format != whole->format || box->width != std::min(whole->width, kBoxWidth) ||
          box->height != std::min(whole->height, kBoxHeight)) {
        problem = "the box's part differs in size or kind from the whole picture";
      }
      // The problem is tested before each row, so a mismatch in size or format skips the loop,
      // which would otherwise read rows that may not exist. Each picture steps by its own stride,
      // as the two can differ.
      for (int y = 0; problem.empty() && y < box->height; ++y) {
        if (std::memcmp(shown + static_cast<std::size_t>(y) * box->stride,
                        all + static_cast<std::size_t>(y) * whole->stride, row) != 0) {
          problem = "row " + std::to_string(y) + " of the box differs from the whole picture's";
        }
      }
    }
  } catch (const std::exception& error) {
    problem = std::string("the preview's decoding threw: ") + error.what();
  }
  ::close(fd);
  return problem;
}

}  // namespace fuzz
