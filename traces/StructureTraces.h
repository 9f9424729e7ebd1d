#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "jpeg/ByteSource.h"
#include "jpeg/Bytes.h"
#include "jpeg/FrameHeader.h"
#include "traces/Traces.h"

namespace traces {

// The traces that the file's structure gives rather than its metadata: they
// compare what the header's segments say with each other and with the end of
// the file.
namespace detail {

// The text a `dimensions` trace ends in when EXIF's size is the image's
// turned a quarter: the pixels were turned, the picture not changed.
inline constexpr char kTurnedText[] = ", turned";
// The text a `trailer` trace ends in when its bytes begin another JPEG.
inline constexpr char kSecondImageText[] = ", a second image";

// EXIF's size against the frame's; nothing when they agree.
std::optional<Trace> DimensionsTrace(std::uint32_t exifWidth, std::uint32_t exifHeight,
                                     std::uint64_t at, const jpeg::FrameSize& frame);

// The thumbnail's frame size, from its own header, or nothing when it has none.
std::optional<jpeg::FrameSize> ThumbnailFrame(jpeg::ByteSpan thumbnail);
Trace ThumbnailTrace(std::uint64_t at, std::size_t length,
                     const std::optional<jpeg::FrameSize>& frame);

std::optional<Trace> QuantizationTrace(const std::vector<jpeg::QuantizationTable>& tables,
                                       std::uint64_t at);

// The segments before EXIF, by name, when EXIF is not the first.
Trace LayoutTrace(const std::vector<std::uint8_t>& codesUpToExif);
std::string SegmentName(std::uint8_t code);

// The bytes after the end of image that closes the scan which begins at
// `scanAt`, from at most the file's last kTrailerLook bytes.
std::optional<Trace> TrailerTrace(jpeg::ByteSource& source, std::uint64_t scanAt);

}  // namespace detail

}  // namespace traces
