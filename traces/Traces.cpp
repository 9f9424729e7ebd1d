#include "traces/Traces.h"

#include <algorithm>

#include "traces/SegmentBytes.h"

namespace {

constexpr std::uint8_t kApp1 = 0xE1;
constexpr std::uint8_t kApp13 = 0xED;
constexpr std::uint8_t kApp14 = 0xEE;

void Append(std::vector<Trace>& traces, std::vector<Trace>&& more) {
  traces.insert(traces.end(), std::make_move_iterator(more.begin()),
                std::make_move_iterator(more.end()));
}

}  // namespace

void traces_detail::AppendUtf8(std::string& out, std::uint32_t codePoint) {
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

void traces_detail::InFileOrder(std::vector<Trace>& traces) {
  const auto earlier = [](const Trace& a, const Trace& b) { return a.offset < b.offset; };
  // Mostly in order already; the sort would take memory of its own even so.
  if (!std::is_sorted(traces.begin(), traces.end(), earlier)) {
    std::stable_sort(traces.begin(), traces.end(), earlier);
  }
}

void PrintTo(const Trace& trace, std::ostream* out) {
  *out << "{" << trace.kind << ", " << trace.where << ", " << trace.offset << ", \"" << trace.text
       << "\"}";
}

std::vector<Trace> ReadTraces(ByteSource& source) {
  std::vector<Trace> traces;
  WalkHeader(
      source, [](std::uint8_t code) { return code == kApp1 || code == kApp13 || code == kApp14; },
      [&traces](const HeaderSegment& segment) {
        switch (segment.code) {
          case kApp1:
            Append(traces, ReadExifTraces(segment.bytes, segment.offset));
            Append(traces, ReadXmpTraces(segment.bytes, segment.offset));
            break;
          case kApp13:
            Append(traces, ReadImageResourceTraces(segment.bytes, segment.offset));
            break;
          default:
            Append(traces, ReadAdobeTraces(segment.bytes, segment.offset));
            break;
        }
      });
  // The segments come in file order and each reader keeps its own traces in
  // it, so the whole list is in file order.
  return traces;
}
