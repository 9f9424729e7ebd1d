#include "traces/Traces.h"

#include <algorithm>

#include "jpeg/FrameHeader.h"
#include "jpeg/HeaderWalk.h"
#include "traces/SegmentBytes.h"
#include "traces/StructureTraces.h"
#include "traces/ThumbnailCheck.h"

namespace traces {

namespace {

constexpr std::uint8_t kApp1 = 0xE1;
constexpr std::uint8_t kApp13 = 0xED;
constexpr std::uint8_t kApp14 = 0xEE;
constexpr std::uint8_t kDefineQuantization = 0xDB;

void Append(std::vector<Trace>& traceList, std::vector<Trace>&& more) {
  traceList.insert(traceList.end(), std::make_move_iterator(more.begin()),
                   std::make_move_iterator(more.end()));
}

// What the first EXIF block says of its thumbnail and of turning the
// pictures.
ThumbnailPlace PlaceOf(const detail::ExifFacts& exif) {
  ThumbnailPlace place;
  place.orientation = exif.orientation;
  if (exif.thumbnail) {
    place.at = exif.thumbnail->at;
    place.length = exif.thumbnail->bytes.size;
  }
  return place;
}

}  // namespace

void detail::AppendUtf8(std::string& out, std::uint32_t codePoint) {
  if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
    codePoint = 0xFFFD;
  }
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (codePoint >> 18));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

void detail::InFileOrder(std::vector<Trace>& traceList) {
  const auto earlier = [](const Trace& a, const Trace& b) { return a.offset < b.offset; };
  // Mostly in order already; the sort would take memory of its own even so.
  if (std::is_sorted(traceList.begin(), traceList.end(), earlier)) {
    return;
  }
  // A file's few traces are put in place one by one, each after those of its
  // offset before it, as a stable sort keeps them: the memory a stable sort
  // takes for its merges cost more than the sort itself.
  constexpr std::size_t kFewTraces = 32;
  if (traceList.size() > kFewTraces) {
    std::stable_sort(traceList.begin(), traceList.end(), earlier);
    return;
  }
  for (auto next = traceList.begin() + 1; next != traceList.end(); ++next) {
    const auto place = std::upper_bound(traceList.begin(), next, *next, earlier);
    std::rotate(place, next, next + 1);
  }
}

void PrintTo(const Trace& trace, std::ostream* out) {
  *out << "{" << trace.kind << ", " << trace.where << ", " << trace.offset << ", \"" << trace.text
       << "\"" << (trace.editor ? ", editor" : "") << "}";
}

std::vector<Trace> ReadTraces(jpeg::ByteSource& source, ThumbnailPlace* thumbnail) {
  std::vector<Trace> traceList;
  // The facts of the first EXIF block, and the first frame header's size:
  // a second of either is not what a viewer shows.
  detail::ExifFacts exif;
  std::optional<jpeg::FrameSize> frame;
  bool frameSeen = false;
  std::vector<jpeg::QuantizationTable> tables;
  std::uint64_t tablesAt = 0;
  // The codes of the segments in order, until the EXIF block is found.
  std::vector<std::uint8_t> codes;
  const auto wanted = [&](std::uint8_t code) {
    if (!exif.present) {
      codes.push_back(code);
    }
    return code == kApp1 || code == kApp13 || code == kApp14 || code == kDefineQuantization ||
           (!frameSeen && jpeg::IsFrameCode(code));
  };
  const auto visit = [&](const jpeg::HeaderSegment& segment) {
    switch (segment.code) {
      case kApp1:
        if (!exif.present) {
          Append(traceList, detail::ReadExif(segment.bytes, segment.offset, &exif));
          if (exif.present) {
            if (codes.size() > 1) {
              traceList.push_back(detail::LayoutTrace(codes));
            }
            if (exif.thumbnail) {
              // Its bytes are the segment's, valid only during this visit.
              traceList.push_back(
                  detail::ThumbnailTrace(exif.thumbnail->at, exif.thumbnail->bytes.size,
                                         detail::ThumbnailFrame(exif.thumbnail->bytes)));
              if (thumbnail != nullptr) {
                *thumbnail = PlaceOf(exif);
              }
              exif.thumbnail->bytes = jpeg::ByteSpan();
            }
          }
        } else {
          Append(traceList, ReadExifTraces(segment.bytes, segment.offset));
        }
        Append(traceList, ReadXmpTraces(segment.bytes, segment.offset));
        break;
      case kApp13:
        Append(traceList, ReadImageResourceTraces(segment.bytes, segment.offset));
        break;
      case kApp14:
        Append(traceList, ReadAdobeTraces(segment.bytes, segment.offset));
        break;
      case kDefineQuantization: {
        std::vector<jpeg::QuantizationTable> more = jpeg::ReadQuantizationTables(segment.bytes);
        if (tables.empty() && !more.empty()) {
          tablesAt = segment.offset + more.front().at;
        }
        tables.insert(tables.end(), more.begin(), more.end());
        break;
      }
      default:
        frameSeen = true;
        frame = jpeg::ReadFrameSize(segment.bytes);
        break;
    }
  };
  const std::optional<std::uint64_t> scanAt = jpeg::WalkHeader(source, wanted, visit);
  if (std::optional<Trace> quantization = detail::QuantizationTrace(tables, tablesAt)) {
    traceList.push_back(std::move(*quantization));
  }
  if (exif.size && frame) {
    if (std::optional<Trace> dimensions =
            detail::DimensionsTrace(exif.size->width, exif.size->height, exif.size->at, *frame)) {
      traceList.push_back(std::move(*dimensions));
    }
  }
  if (scanAt) {
    if (std::optional<Trace> trailer = detail::TrailerTrace(source, *scanAt)) {
      traceList.push_back(std::move(*trailer));
    }
  }
  // Each reader keeps its own traces in file order, and the segments come in
  // it, but the structure's traces are made once the walk is done.
  detail::InFileOrder(traceList);
  return traceList;
}

ThumbnailPlace FindThumbnail(jpeg::ByteSource& source) {
  // The first EXIF block only, as ReadTraces reads it: a later one is not
  // what a viewer shows.
  detail::ExifFacts exif;
  jpeg::WalkHeader(
      source, [&exif](std::uint8_t code) { return code == kApp1 && !exif.present; },
      [&exif](const jpeg::HeaderSegment& segment) {
        detail::ReadExif(segment.bytes, segment.offset, &exif);
      });
  return PlaceOf(exif);
}

}  // namespace traces
