#include "scan/Output.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/ReportColours.h"

namespace scan {

namespace {

using Json = nlohmann::ordered_json;

constexpr char kRedStart[] = "\x1b[31m";
constexpr char kColourEnd[] = "\x1b[0m";

// A trace's line stands under its file's lines as the window's warning does.
constexpr char kTraceIndent[] = "    ";
constexpr char kTraceGap[] = "  ";

// Whether the text needs nothing but its quotes: printable ASCII without a
// quote or a backslash, as nearly every path and trace is. Eight bytes at a
// time: a JSON line holds a few dozen texts, and the test of every byte on
// its own was a tenth of a scan with traces.
bool IsPlainAscii(const std::string& text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  // Whether a byte of `word` is zero; exact for the word as a whole.
  const auto anyZero = [](std::uint64_t word) { return ((word - kOnes) & ~word & kHighs) != 0; };
  const char* at = text.data();
  const char* const end = at + text.size();
  for (; end - at >= 8; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    // A byte of 0x80 or more, one below 0x20 (its high bit set after taking
    // 0x20 from it while the byte's own is clear), 0x7F, a quote, a backslash.
    const bool high = (word & kHighs) != 0;
    const bool control = ((word - kOnes * 0x20) & ~word & kHighs) != 0;
    if (high || control || anyZero(word ^ (kOnes * 0x7F)) || anyZero(word ^ (kOnes * '"')) ||
        anyZero(word ^ (kOnes * '\\'))) {
      return false;
    }
  }
  for (; at != end; ++at) {
    const auto byte = static_cast<unsigned char>(*at);
    if (byte < 0x20 || byte > 0x7E || byte == '"' || byte == '\\') {
      return false;
    }
  }
  return true;
}

// Appends the text as a JSON string and gives whether it was valid UTF-8;
// when not, each stray run of bytes is written as U+FFFD. The escaping and
// the UTF-8 check are nlohmann-json's; the plain case is only spared the
// copies that a value of its own costs.
bool AppendString(std::string& line, const std::string& text) {
  if (IsPlainAscii(text)) {
    line += '"';
    line += text;
    line += '"';
    return true;
  }
  const Json value(text);
  try {
    line += value.dump();
    return true;
  } catch (const Json::type_error&) {
    line += value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return false;
  }
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0x0F];
  }
  return hex;
}

std::string MarkerName(std::uint32_t code) {
  char name[8];
  std::snprintf(name, sizeof name, "%04X", static_cast<unsigned>(code & 0xFFFF));
  return name;
}

std::string TraceLine(const traces::Trace& trace) {
  char offset[24];
  std::snprintf(offset, sizeof offset, "0x%llX", static_cast<unsigned long long>(trace.offset));
  return kTraceIndent + trace.kind + kTraceGap + trace.where + kTraceGap + offset + kTraceGap +
         PrintableText(trace.text) + "\n";
}

void AppendLine(std::string& text, const analysis::ReportLine& line, bool colour) {
  const bool red = colour && line.colour == support::clRed;
  if (red) {
    text += kRedStart;
  }
  text += line.text;
  if (red) {
    text += kColourEnd;
  }
  text += '\n';
}

}  // namespace

bool IsValidUtf8(const std::string& text) {
  std::string written;
  return AppendString(written, text);
}

std::string JsonString(const std::string& text) {
  std::string written;
  AppendString(written, text);
  return written;
}

namespace {

bool IsContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// The length of the UTF-8 sequence that starts at `at`, or 0 when none does
// there (RFC 3629: no overlong form, no surrogate, nothing past U+10FFFF).
std::size_t Utf8SequenceAt(const std::string& text, std::size_t at) {
  const auto byteAt = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byteAt(at);
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    low = lead == 0xE0 ? 0xA0 : 0x80;
    high = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return 0;
  }
  if (text.size() - at < length || byteAt(at + 1) < low || byteAt(at + 1) > high) {
    return 0;
  }
  for (std::size_t i = 2; i < length; ++i) {
    if (!IsContinuation(byteAt(at + i))) {
      return 0;
    }
  }
  return length;
}

}  // namespace

std::string PrintableText(const std::string& text) {
  // Nearly every name is printable ASCII, which is shown as it stands: a
  // copy, rather than a look at each byte on its own (a tenth of the
  // scanner's own work over a tree of small files on one thread).
  if (IsPlainAscii(text)) {
    return text;
  }
  static const char kDigits[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // C1 controls written in UTF-8 (U+0080 to U+009F) steer some terminals
    // as their one-byte forms do.
    const bool c1 = byte == 0xC2 && i + 1 < text.size() &&
                    static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (byte >= 0x80 && !c1) {
      // A byte of a UTF-8 sequence is shown as it stands; so is a stray
      // byte, unless it is a C1 control in its one-byte form (0x9B, CSI,
      // opens a terminal's escape sequence as ESC [ does).
      const std::size_t sequence = Utf8SequenceAt(text, i);
      if (sequence > 0) {
        shown.append(text, i, sequence);
        i += sequence - 1;
        continue;
      }
      if (byte > 0x9F) {
        shown += text[i];
        continue;
      }
    } else if (byte >= 0x20 && byte != 0x7F && !c1) {
      shown += text[i];
      continue;
    }
    switch (byte) {
      case '\n':
        shown += "\\n";
        continue;
      case '\r':
        shown += "\\r";
        continue;
      case '\t':
        shown += "\\t";
        continue;
      default:
        break;
    }
    if (c1) {
      shown += "\\xc2";
      ++i;
    }
    const auto escaped = static_cast<unsigned char>(text[i]);
    shown += "\\x";
    shown += kDigits[escaped >> 4];
    shown += kDigits[escaped & 0x0F];
  }
  return shown;
}

std::string ReportText(const FileResult& result, const std::string& needle,
                       const analysis::VerdictWording& wording, bool colour, bool explain) {
  if (!result.Readable()) {
    return std::string();
  }
  const std::string name = PrintableText(result.path);
  std::vector<analysis::ReportLine> lines =
      result.jpeg ? analysis::AnalysisReport(name, needle, result.found, wording)
                  : analysis::NotJpegReport(name);
  // The window writes the warning above the verdict; in a stream of files it
  // would read as the file above's, so the verdict, which names the file,
  // leads here.
  std::rotate(lines.begin(), lines.end() - 1, lines.end());
  // One allocation for the lines of a file, mostly: there are thousands.
  std::size_t length = 0;
  for (const analysis::ReportLine& line : lines) {
    length += line.text.size() + 16;
  }
  std::string text;
  text.reserve(length);
  for (const analysis::ReportLine& line : lines) {
    AppendLine(text, line, colour);
    // The file's first indented line, under the verdict that names it.
    if (explain && result.assessment && &line == &lines.front()) {
      text += AssessmentLine(*result.assessment);
    }
  }
  if (explain) {
    for (const traces::Trace& trace : result.traces) {
      text += TraceLine(trace);
    }
  }
  return text;
}

std::string AssessmentLine(const traces::Assessment& assessment) {
  std::string line =
      std::string(kTraceIndent) + "assessment: " + traces::ClassName(assessment.assessed);
  const char* separator = " (";
  for (const traces::Trace& reason : assessment.reasons) {
    line += separator;
    separator = "; ";
    line += PrintableText(reason.where) + ": " + PrintableText(reason.text);
  }
  return line + (assessment.reasons.empty() ? "\n" : ")\n");
}

std::string NameLine(const std::string& path, bool nul) {
  return nul ? path + '\0' : PrintableText(path) + '\n';
}

namespace {

// The members' names are appended with their lengths known, not measured.
template <std::size_t N>
void Put(std::string& line, const char (&literal)[N]) {
  line.append(literal, N - 1);
}

// A member whose value is a text, and after it, when the text is not UTF-8,
// `bytesKey` with its exact bytes in hexadecimal (unless `bytesKey` is null).
template <std::size_t N>
void AppendText(std::string& line, const char (&key)[N], const std::string& text,
                const char* bytesKey = nullptr) {
  Put(line, key);
  if (!AppendString(line, text) && bytesKey != nullptr) {
    line += bytesKey;
    line += '"';
    line += Hex(text);
    line += '"';
  }
}

template <std::size_t N>
void AppendNumber(std::string& line, const char (&key)[N], std::uint64_t number) {
  Put(line, key);
  char digits[24];
  const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, number);
  line.append(digits, written.ptr);
}

void AppendTrace(std::string& line, const traces::Trace& trace) {
  AppendText(line, "{\"kind\":", trace.kind);
  AppendText(line, ",\"where\":", trace.where);
  AppendNumber(line, ",\"offset\":", trace.offset);
  AppendText(line, ",\"text\":", trace.text, ",\"text_bytes\":");
  if (trace.kind == "software") {
    if (trace.editor) {
      Put(line, ",\"editor\":true");
    } else {
      Put(line, ",\"editor\":false");
    }
  }
  line += '}';
}

// Where each of a file's first traces stands in its line, so that a reason,
// which is one of them again, is copied rather than written anew.
constexpr std::size_t kPlacedTraces = 32;
struct TracePlace {
  std::size_t at;
  std::size_t length;
};
using TracePlaces = std::array<TracePlace, kPlacedTraces>;

// The line is written member by member rather than built as a tree of
// values and dumped: for a file of a few kilobytes the tree, with a string
// and a node for every member of every segment, cost more than reading and
// walking the file. The members, their order and their text are what that
// tree's dump gave.
void AppendTraces(std::string& line, const std::vector<traces::Trace>& traceList,
                  TracePlaces& places) {
  line += '[';
  for (std::size_t i = 0; i < traceList.size(); ++i) {
    if (i > 0) {
      line += ',';
    }
    const std::size_t at = line.size();
    AppendTrace(line, traceList[i]);
    if (i < kPlacedTraces) {
      places[i] = TracePlace{at, line.size() - at};
    }
  }
  line += ']';
}

// The assessment's reasons are the file's traces that decided it, in their
// order: each is found among those after the one before and its bytes are
// copied; one not found there is written as a trace is.
void AppendReasons(std::string& line, const std::vector<traces::Trace>& reasons,
                   const std::vector<traces::Trace>& traceList, const TracePlaces& places) {
  line += '[';
  std::size_t next = 0;
  const std::size_t placed = std::min(traceList.size(), kPlacedTraces);
  for (std::size_t i = 0; i < reasons.size(); ++i) {
    if (i > 0) {
      line += ',';
    }
    std::size_t found = next;
    while (found < placed && !(traceList[found] == reasons[i])) {
      ++found;
    }
    if (found < placed) {
      line.append(line, places[found].at, places[found].length);
      next = found + 1;
    } else {
      AppendTrace(line, reasons[i]);
    }
  }
  line += ']';
}

}  // namespace

std::string ReportJson(const FileResult& result, bool assessed) {
  // One allocation for the line, mostly: a trace's members and their names
  // take about 64 bytes beside its texts, and a reason is a trace again.
  std::size_t length = 256 + result.path.size() + 64 * result.segments.size();
  const auto traceBytes = [](const std::vector<traces::Trace>& traceList) {
    std::size_t bytes = 0;
    for (const traces::Trace& trace : traceList) {
      bytes += 64 + trace.kind.size() + trace.where.size() + trace.text.size();
    }
    return bytes;
  };
  length += traceBytes(result.traces);
  if (assessed && result.assessment) {
    length += traceBytes(result.assessment->reasons);
  }
  std::string line;
  line.reserve(length);
  TracePlaces places;
  AppendText(line, "{\"path\":", result.path, ",\"path_bytes\":");
  line += result.Readable() ? ",\"readable\":true" : ",\"readable\":false";
  if (!result.Readable()) {
    AppendText(line, ",\"error\":", result.error);
  }
  const bool verdict = result.Readable() && result.jpeg;
  line += !result.Readable() ? ",\"jpeg\":null"
          : result.jpeg      ? ",\"jpeg\":true"
                             : ",\"jpeg\":false";
  if (verdict) {
    line += result.found ? ",\"found\":true" : ",\"found\":false";
    line += ",\"score\":" + std::to_string(analysis::ImageScore(result.found));
  } else {
    line += ",\"found\":null,\"score\":null";
  }
  line += ",\"segments\":[";
  if (verdict) {
    const char* separator = "";
    for (const SegmentFacts& segment : result.segments) {
      line += separator;
      separator = ",";
      line += "{\"marker\":\"" + MarkerName(segment.code) + '"';
      AppendNumber(line, ",\"offset\":", segment.offset);
      AppendNumber(line, ",\"size\":", segment.size);
      if (segment.firstHit) {
        AppendNumber(line, ",\"first_hit\":", *segment.firstHit);
      } else {
        line += ",\"first_hit\":null";
      }
      line += '}';
    }
  }
  line += ']';
  if (verdict && result.tracesRead) {
    line += ",\"traces\":";
    AppendTraces(line, result.traces, places);
  }
  if (assessed) {
    if (verdict && result.assessment) {
      line += ",\"assessment\":{\"class\":\"";
      line += traces::ClassName(result.assessment->assessed);
      line += "\",\"reasons\":";
      if (result.tracesRead) {
        AppendReasons(line, result.assessment->reasons, result.traces, places);
      } else {
        AppendReasons(line, result.assessment->reasons, {}, places);
      }
      line += '}';
    } else {
      line += ",\"assessment\":null";
    }
  }
  line += "}\n";
  return line;
}

}  // namespace scan
