#pragma once

// The walk over the header's marker segments, as ITU-T T.81 B.1.1 lays them
// out. It stands apart from JpgFile::ScanMarkers, whose walk keeps its own
// rules for the verdict.

#include <cstdint>
#include <functional>
#include <optional>

#include "jpeg/ByteSource.h"

// A segment of the header as the walk hands it over: its marker's second
// byte, where its bytes after the length field begin in the file, and those
// bytes (cut at the end of the file). The bytes are valid only during the
// visit.
struct HeaderSegment {
  std::uint8_t code = 0;
  std::uint64_t offset = 0;
  ByteSpan bytes;
};

// Walks the marker segments from the start-of-image marker to the start of
// scan (or the end of image, or the first bytes that are not a marker), as the
// JPEG standard lays them out: any number of 0xFF fill bytes before a marker,
// no length after SOI, EOI, RSTn and TEM. Reads each marker's code and length,
// and the bytes of a segment only when `wanted` asks for its code. Gives the
// offset of the start-of-scan marker when the walk ended at one.
std::optional<std::uint64_t> WalkHeader(ByteSource& source,
                                        const std::function<bool(std::uint8_t code)>& wanted,
                                        const std::function<void(const HeaderSegment&)>& visit);
