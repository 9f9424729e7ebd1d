// Photoshop image resources in APP13: after "Photoshop 3.0\0", a run of
// resources, each "8BIM", a 16-bit number, a Pascal name padded to an even
// length, a 32-bit data length and the data padded to an even length.

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "traces/SegmentBytes.h"
#include "traces/Traces.h"

namespace traces {

namespace {

using detail::BigEndian16;
using detail::BigEndian32;
using detail::Fits;

constexpr char kSignature[] = "Photoshop 3.0\0";
constexpr std::size_t kSignatureLength = 14;
constexpr char kResourceType[] = "8BIM";
constexpr std::size_t kResourceTypeLength = 4;

constexpr std::uint16_t kVersionInfo = 0x0421;
constexpr std::uint16_t kJpegQuality = 0x0406;

// A UTF-16BE text as the version info stores it: a 32-bit count of code
// units, then the units. Stops at a zero unit. Moves `at` past the text; false
// when the text runs past the data.
bool ReadUnicodeText(jpeg::ByteSpan data, std::uint64_t& at, std::uint64_t& textAt,
                     std::string& text) {
  if (!Fits(at, 4, data.size)) {
    return false;
  }
  const std::uint64_t units = BigEndian32(data.data + at);
  at += 4;
  if (units > (data.size - at) / 2) {
    return false;
  }
  textAt = at;
  text.clear();
  bool ended = false;
  for (std::uint64_t i = 0; i < units && !ended; ++i) {
    std::uint32_t unit = BigEndian16(data.data + at + 2 * i);
    if (unit == 0) {
      ended = true;
      continue;
    }
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units) {
      const std::uint32_t low = BigEndian16(data.data + at + 2 * (i + 1));
      if (low >= 0xDC00 && low < 0xE000) {
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    detail::AppendUtf8(text, unit);
  }
  at += 2 * units;
  return true;
}

// Resource 0x0421: a 32-bit version, a byte that says whether merged data is
// stored, then the writer's and the reader's names.
void ReadVersionInfo(jpeg::ByteSpan data, std::uint64_t dataOffset, std::vector<Trace>& traceList) {
  std::uint64_t at = 5;
  for (int name = 0; name < 2; ++name) {
    std::uint64_t textAt = 0;
    std::string text;
    if (!ReadUnicodeText(data, at, textAt, text)) {
      return;
    }
    if (!text.empty()) {
      traceList.push_back({"software", "Photoshop version info", dataOffset + textAt, text});
    }
  }
}

// Resource 0x0406: the quality as the save dialog's scale less 4 (a signed
// 16-bit number), then the format and, for progressive, the scan count.
void ReadJpegQuality(jpeg::ByteSpan data, std::uint64_t dataOffset, std::vector<Trace>& traceList) {
  if (data.size < 2) {
    return;
  }
  const auto quality = static_cast<std::int16_t>(BigEndian16(data.data));
  std::string text = "quality " + std::to_string(quality + 4);
  if (data.size >= 4) {
    const std::uint16_t format = BigEndian16(data.data + 2);
    if (format == 0x0000) {
      text += ", standard";
    } else if (format == 0x0001) {
      text += ", optimized";
    } else if (format == 0x0101) {
      text += ", progressive";
      if (data.size >= 6) {
        text += ", " + std::to_string(BigEndian16(data.data + 4) + 2) + " scans";
      }
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%04X", format);
      text += std::string(", format ") + hex;
    }
  }
  traceList.push_back({"photoshop-save", "Photoshop JPEG quality", dataOffset, text});
}

}  // namespace

std::vector<Trace> ReadImageResourceTraces(jpeg::ByteSpan bytes, std::uint64_t offset) {
  std::vector<Trace> traceList;
  if (!detail::StartsWith(bytes, kSignature, kSignatureLength)) {
    return traceList;
  }
  std::string numbers;
  std::uint64_t firstNumberAt = 0;
  std::uint64_t at = kSignatureLength;
  // Each pass reads one whole resource or ends the block: a resource that runs
  // past it is not taken, and nothing after it can be found.
  while (Fits(at, kResourceTypeLength + 2 + 1, bytes.size) &&
         detail::StartsWith(jpeg::ByteSpan(bytes.data + at, bytes.size - at), kResourceType,
                            kResourceTypeLength)) {
    const std::uint64_t numberAt = at + kResourceTypeLength;
    const std::uint16_t number = BigEndian16(bytes.data + numberAt);
    // The name's length byte and its characters take an even count of bytes.
    const std::uint64_t nameLength = bytes[numberAt + 2];
    const std::uint64_t nameRoom = (1 + nameLength + 1) & ~std::uint64_t{1};
    const std::uint64_t sizeAt = numberAt + 2 + nameRoom;
    if (!Fits(sizeAt, 4, bytes.size)) {
      break;
    }
    const std::uint64_t dataAt = sizeAt + 4;
    const std::uint64_t dataLength = BigEndian32(bytes.data + sizeAt);
    if (!Fits(dataAt, dataLength, bytes.size)) {
      break;
    }
    const jpeg::ByteSpan data(bytes.data + dataAt, static_cast<std::size_t>(dataLength));
    if (number == kVersionInfo) {
      ReadVersionInfo(data, offset + dataAt, traceList);
    } else if (number == kJpegQuality) {
      ReadJpegQuality(data, offset + dataAt, traceList);
    }
    if (numbers.empty()) {
      firstNumberAt = offset + numberAt;
    } else {
      numbers += ' ';
    }
    // Four digits by hand: a block holds dozens of resources.
    static const char kDigits[] = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4) {
      numbers += kDigits[(number >> shift) & 0xF];
    }
    // The last resource's padding byte may be missing at the block's end.
    at = dataAt + dataLength + (dataLength & 1);
  }
  if (!numbers.empty()) {
    traceList.push_back(
        {"photoshop-resources", "Photoshop image resources", firstNumberAt, numbers});
  }
  detail::InFileOrder(traceList);
  return traceList;
}

}  // namespace traces
