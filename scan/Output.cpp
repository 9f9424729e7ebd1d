#include "scan/Output.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/Colour.h"

namespace {

using Json = nlohmann::ordered_json;

constexpr char kRedStart[] = "\x1b[31m";
constexpr char kColourEnd[] = "\x1b[0m";

// A trace's line stands under its file's lines as the window's warning does.
constexpr char kTraceIndent[] = "    ";
constexpr char kTraceGap[] = "  ";

// One line, no indentation; a stray byte becomes U+FFFD rather than an error.
std::string Dump(const Json& json) {
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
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

Json SegmentsJson(const std::vector<SegmentFacts>& segments) {
  Json list = Json::array();
  for (const SegmentFacts& segment : segments) {
    list.push_back({{"marker", MarkerName(segment.code)},
                    {"offset", segment.offset},
                    {"size", segment.size},
                    {"first_hit", segment.firstHit ? Json(*segment.firstHit) : Json()}});
  }
  return list;
}

std::string TraceLine(const Trace& trace) {
  char offset[24];
  std::snprintf(offset, sizeof offset, "0x%llX", static_cast<unsigned long long>(trace.offset));
  return kTraceIndent + trace.kind + kTraceGap + trace.where + kTraceGap + offset + kTraceGap +
         PrintableText(trace.text) + "\n";
}

std::string LineText(const ReportLine& line, bool colour) {
  if (colour && line.colour == ui::clRed) {
    return kRedStart + line.text + kColourEnd + "\n";
  }
  return line.text + "\n";
}

}  // namespace

bool IsValidUtf8(const std::string& text) {
  try {
    Json(text).dump();
    return true;
  } catch (const Json::type_error&) {
    return false;
  }
}

std::string JsonString(const std::string& text) {
  return Dump(Json(text));
}

std::string PrintableText(const std::string& text) {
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
    if (byte >= 0x20 && byte != 0x7F && !c1) {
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
                       const VerdictWording& wording, bool colour, bool explain) {
  if (!result.Readable()) {
    return std::string();
  }
  const std::string name = PrintableText(result.path);
  std::vector<ReportLine> lines =
      result.jpeg ? AnalysisReport(name, needle, result.found, wording) : NotJpegReport(name);
  // The window writes the warning above the verdict; in a stream of files it
  // would read as the file above's, so the verdict, which names the file,
  // leads here.
  std::rotate(lines.begin(), lines.end() - 1, lines.end());
  std::string text;
  for (const ReportLine& line : lines) {
    text += LineText(line, colour);
  }
  if (explain) {
    for (const Trace& trace : result.traces) {
      text += TraceLine(trace);
    }
  }
  return text;
}

std::string NameLine(const std::string& path, bool nul) {
  return nul ? path + '\0' : PrintableText(path) + '\n';
}

namespace {

Json TracesJson(const std::vector<Trace>& traces, bool withBytes) {
  Json list = Json::array();
  for (const Trace& trace : traces) {
    Json json = {{"kind", trace.kind},
                 {"where", trace.where},
                 {"offset", trace.offset},
                 {"text", trace.text}};
    if (withBytes && !IsValidUtf8(trace.text)) {
      json["text_bytes"] = Hex(trace.text);
    }
    list.push_back(std::move(json));
  }
  return list;
}

// The facts that only a file that was read has; null where there is no fact
// to give: no verdict for a file that is not a JPEG. `withBytes`: the exact
// bytes of each text that is not UTF-8 go beside it.
Json ResultJson(const FileResult& result, bool withBytes) {
  Json json;
  json["path"] = result.path;
  if (withBytes && !IsValidUtf8(result.path)) {
    json["path_bytes"] = Hex(result.path);
  }
  json["readable"] = result.Readable();
  if (!result.Readable()) {
    json["error"] = result.error;
  }
  const bool verdict = result.Readable() && result.jpeg;
  json["jpeg"] = result.Readable() ? Json(result.jpeg) : Json();
  json["found"] = verdict ? Json(result.found) : Json();
  json["score"] = verdict ? Json(ImageScore(result.found)) : Json();
  json["segments"] = verdict ? SegmentsJson(result.segments) : Json::array();
  if (verdict && result.tracesRead) {
    json["traces"] = TracesJson(result.traces, withBytes);
  }
  return json;
}

}  // namespace

std::string ReportJson(const FileResult& result) {
  // Most names are UTF-8: written once, strictly, and only when that fails
  // looked at again.
  try {
    return ResultJson(result, false).dump() + "\n";
  } catch (const Json::type_error&) {
    return Dump(ResultJson(result, true)) + "\n";
  }
}
