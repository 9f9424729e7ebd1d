#include "scan/Output.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "support/Colour.h"

namespace {

constexpr char kRedStart[] = "\x1b[31m";
constexpr char kColourEnd[] = "\x1b[0m";
constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// The length of the well-formed UTF-8 sequence at `position`, or 0 when the
// byte there starts none (RFC 3629: no overlong forms, no surrogates, nothing
// above U+10FFFF).
std::size_t SequenceLength(const std::string& text, std::size_t position) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[position + i]); };
  const unsigned char first = byte(0);
  if (first < 0x80) {
    return 1;
  }
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3;
    low = first == 0xE0 ? 0xA0 : 0x80;
    high = first == 0xED ? 0x9F : 0xBF;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4;
    low = first == 0xF0 ? 0x90 : 0x80;
    high = first == 0xF4 ? 0x8F : 0xBF;
  } else {
    return 0;
  }
  if (text.size() - position < length) {
    return 0;
  }
  if (byte(1) < low || byte(1) > high) {
    return 0;
  }
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) {
      return 0;
    }
  }
  return length;
}

void AppendEscaped(std::string& json, char c) {
  switch (c) {
    case '"':
      json += "\\\"";
      return;
    case '\\':
      json += "\\\\";
      return;
    case '\n':
      json += "\\n";
      return;
    case '\r':
      json += "\\r";
      return;
    case '\t':
      json += "\\t";
      return;
    default:
      break;
  }
  if (static_cast<unsigned char>(c) < 0x20) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
    json += escaped;
    return;
  }
  json += c;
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

std::string Number(std::uint64_t value) {
  return std::to_string(value);
}

std::string Boolean(bool value) {
  return value ? "true" : "false";
}

std::string SegmentJson(const SegmentFacts& segment) {
  return "{\"marker\":\"" + MarkerName(segment.code) + "\",\"offset\":" + Number(segment.offset) +
         ",\"size\":" + Number(segment.size) +
         ",\"first_hit\":" + (segment.firstHit ? Number(*segment.firstHit) : "null") + "}";
}

std::string SegmentsJson(const std::vector<SegmentFacts>& segments) {
  std::string json = "[";
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) {
      json += ",";
    }
    json += SegmentJson(segments[i]);
  }
  return json + "]";
}

std::string PathJson(const std::string& path) {
  std::string json = "\"path\":" + JsonString(path);
  if (!IsValidUtf8(path)) {
    json += ",\"path_bytes\":\"" + Hex(path) + "\"";
  }
  return json;
}

// The facts that only a file that was read has; null where there is no fact
// to give: no verdict for a file that is not a JPEG.
std::string VerdictJson(const FileResult& result) {
  if (!result.Readable()) {
    return "\"readable\":false,\"error\":" + JsonString(result.error) +
           ",\"jpeg\":null,\"found\":null,\"score\":null,\"segments\":[]";
  }
  if (!result.jpeg) {
    return "\"readable\":true,\"jpeg\":false,\"found\":null,\"score\":null,\"segments\":[]";
  }
  return "\"readable\":true,\"jpeg\":true,\"found\":" + Boolean(result.found) +
         ",\"score\":" + std::to_string(ImageScore(result.found)) +
         ",\"segments\":" + SegmentsJson(result.segments);
}

std::string LineText(const ReportLine& line, bool colour) {
  if (colour && line.colour == ui::clRed) {
    return kRedStart + line.text + kColourEnd + "\n";
  }
  return line.text + "\n";
}

}  // namespace

bool IsValidUtf8(const std::string& text) {
  for (std::size_t position = 0; position < text.size();) {
    const std::size_t length = SequenceLength(text, position);
    if (length == 0) {
      return false;
    }
    position += length;
  }
  return true;
}

std::string JsonString(const std::string& text) {
  std::string json = "\"";
  for (std::size_t position = 0; position < text.size();) {
    const std::size_t length = SequenceLength(text, position);
    if (length == 0) {
      json += kReplacement;
      ++position;
    } else if (length == 1) {
      AppendEscaped(json, text[position]);
      ++position;
    } else {
      json.append(text, position, length);
      position += length;
    }
  }
  return json + "\"";
}

std::string ReportText(const FileResult& result, const std::string& needle,
                       const VerdictWording& wording, bool colour) {
  if (!result.Readable()) {
    return std::string();
  }
  const std::vector<ReportLine> lines =
      result.jpeg ? AnalysisReport(result.path, needle, result.found, wording)
                  : NotJpegReport(result.path);
  std::string text;
  for (const ReportLine& line : lines) {
    text += LineText(line, colour);
  }
  return text;
}

std::string ReportJson(const FileResult& result) {
  return "{" + PathJson(result.path) + "," + VerdictJson(result) + "}\n";
}
