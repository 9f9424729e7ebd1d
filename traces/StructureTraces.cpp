#include "traces/StructureTraces.h"

#include <cctype>
#include <charconv>
#include <cstdio>

#include "jpeg/HeaderWalk.h"

namespace traces {

namespace detail {

namespace {

// Some cameras give EXIF the picture's size and the frame the size of its
// whole 8 or 16 pixel blocks; a frame larger by less than a block is taken as
// the same picture, so that they are not taken for resized.
constexpr std::uint32_t kBlockSlack = 16;

// A long run of segments before EXIF is named only so far.
constexpr std::size_t kMostNamed = 16;

bool SameSize(std::uint32_t exif, std::uint32_t frame) {
  return frame >= exif && frame - exif < kBlockSlack;
}

// A number in decimal, or in hexadecimal with capital letters.
void AppendNumber(std::string& text, std::uint64_t number, int base) {
  char digits[24];
  char* const end = std::to_chars(digits, digits + sizeof digits, number, base).ptr;
  for (char* digit = digits; digit != end; ++digit) {
    text += static_cast<char>(std::toupper(static_cast<unsigned char>(*digit)));
  }
}

void AppendSize(std::string& text, std::uint32_t width, std::uint32_t height) {
  AppendNumber(text, width, 10);
  text += " x ";
  AppendNumber(text, height, 10);
}

}  // namespace

std::optional<Trace> DimensionsTrace(std::uint32_t exifWidth, std::uint32_t exifHeight,
                                     std::uint64_t at, const jpeg::FrameSize& frame) {
  if (SameSize(exifWidth, frame.width) && SameSize(exifHeight, frame.height)) {
    return std::nullopt;
  }
  // Made in place: this runs for nearly every file with EXIF.
  std::string text = "EXIF ";
  text.reserve(48);
  AppendSize(text, exifWidth, exifHeight);
  text += ", image ";
  AppendSize(text, frame.width, frame.height);
  if (SameSize(exifWidth, frame.height) && SameSize(exifHeight, frame.width)) {
    text += kTurnedText;
  }
  return Trace{"dimensions", "EXIF PixelXDimension and frame", at, text};
}

std::optional<jpeg::FrameSize> ThumbnailFrame(jpeg::ByteSpan thumbnail) {
  jpeg::MemoryByteSource source(thumbnail);
  std::optional<jpeg::FrameSize> frame;
  jpeg::WalkHeader(
      source, [&frame](std::uint8_t code) { return !frame && jpeg::IsFrameCode(code); },
      [&frame](const jpeg::HeaderSegment& segment) { frame = jpeg::ReadFrameSize(segment.bytes); });
  return frame;
}

Trace ThumbnailTrace(std::uint64_t at, std::size_t length,
                     const std::optional<jpeg::FrameSize>& frame) {
  std::string text;
  text.reserve(48);
  if (frame) {
    AppendSize(text, frame->width, frame->height);
  } else {
    text += "no frame header";
  }
  text += " at 0x";
  AppendNumber(text, at, 16);
  text += ", ";
  AppendNumber(text, length, 10);
  text += " bytes";
  return Trace{"thumbnail", "EXIF thumbnail", at, text};
}

std::optional<Trace> QuantizationTrace(const std::vector<jpeg::QuantizationTable>& tables,
                                       std::uint64_t at) {
  const std::optional<jpeg::QualityEstimate> estimate = jpeg::EstimateQuality(tables);
  if (!estimate) {
    return std::nullopt;
  }
  const std::string text =
      estimate->exact ? "standard tables, quality " + std::to_string(estimate->quality)
                      : "custom tables, about quality " + std::to_string(estimate->quality);
  return Trace{"quantization", "DQT", at, text};
}

std::string SegmentName(std::uint8_t code) {
  if (code >= 0xE0 && code <= 0xEF) {
    return "APP" + std::to_string(code - 0xE0);
  }
  if (jpeg::IsFrameCode(code)) {
    return "SOF" + std::to_string(code - 0xC0);
  }
  switch (code) {
    case 0xDB:
      return "DQT";
    case 0xC4:
      return "DHT";
    case 0xDD:
      return "DRI";
    case 0xFE:
      return "COM";
    default:
      break;
  }
  char name[8];
  std::snprintf(name, sizeof name, "FF%02X", code);
  return name;
}

Trace LayoutTrace(const std::vector<std::uint8_t>& codesUpToExif) {
  std::string text;
  for (std::size_t i = 0; i < codesUpToExif.size(); ++i) {
    if (i + 1 == kMostNamed && codesUpToExif.size() > kMostNamed) {
      text += "... ";
      i = codesUpToExif.size() - 1;
    }
    text += SegmentName(codesUpToExif[i]);
    if (i + 1 < codesUpToExif.size()) {
      text += ' ';
    }
  }
  return Trace{"layout", "segment order", 2, text};
}

std::optional<Trace> TrailerTrace(jpeg::ByteSource& source, std::uint64_t scanAt) {
  const std::uint64_t size = source.Size();
  if (scanAt >= size) {
    return std::nullopt;
  }
  const std::uint64_t from = size - scanAt > kTrailerLook ? size - kTrailerLook : scanAt;
  const jpeg::ByteSpan tail = source.View(from, static_cast<std::size_t>(size - from));
  // The scan's entropy-coded bytes never hold FF D9 but as the end of image,
  // so the first one in the look is the scan's end when the look begins
  // inside the scan. When the file ends with it, a second image may still
  // stand before: one that begins inside the look is found by its FF D9 FF D8.
  std::optional<std::size_t> end;
  for (std::size_t i = 0; i + 1 < tail.size; ++i) {
    if (tail[i] == 0xFF && tail[i + 1] == 0xD9) {
      end = i + 2;
      break;
    }
  }
  if (!end || *end == tail.size) {
    return std::nullopt;
  }
  const std::uint64_t at = from + *end;
  const std::uint64_t count = size - at;
  const bool image = count >= 2 && tail[*end] == 0xFF && tail[*end + 1] == 0xD8;
  return Trace{
      "trailer", "after end of image", at,
      std::to_string(count) + (count == 1 ? " byte" : " bytes") + (image ? kSecondImageText : "")};
}

}  // namespace detail

}  // namespace traces
