#pragma once

// The walk over the header's marker segments, as ITU-T T.81 B.1.1 lays them
// out. It stands apart from JpgFile::ScanMarkers, whose walk keeps its own
// rules for the verdict. The traces' readers and the preview's cut of a file
// both walk with it.

#include <cstdint>
#include <functional>
#include <optional>

#include "jpeg/ByteSource.h"

namespace jpeg {

// A marker of the header that has a length, as the walk meets it, before any
// of its bytes after the length field are read: its second byte, where it
// begins (at the first of any fill bytes before it), and where its bytes
// after the length field begin and how many the length says they are, which
// may reach past the end of the file.
struct HeaderMarker {
  std::uint8_t code = 0;
  std::uint64_t markerAt = 0;
  std::uint64_t bytesAt = 0;
  std::uint64_t byteCount = 0;
};

// Walks the marker segments from the start-of-image marker to the start of
// scan (or the end of image, or the first bytes that are not a marker), as the
// JPEG standard lays them out: any number of 0xFF fill bytes before a marker,
// no length after SOI, EOI, RSTn and TEM. Reads only each marker's code and
// length, and hands each marker that has a length to `visit`, which ends the
// walk by giving false. Gives the offset of the start-of-scan marker when the
// walk ended at one.
std::optional<std::uint64_t> WalkHeaderMarkers(
    ByteSource& source, const std::function<bool(const HeaderMarker&)>& visit);

// A segment of the header as the walk hands it over: its marker's second
// byte, where its bytes after the length field begin in the file, and those
// bytes (cut at the end of the file). The bytes are valid only during the
// visit.
struct HeaderSegment {
  std::uint8_t code = 0;
  std::uint64_t offset = 0;
  ByteSpan bytes;
};

// The same walk, reading the bytes of a segment only when `wanted` asks for
// its code.
std::optional<std::uint64_t> WalkHeader(ByteSource& source,
                                        const std::function<bool(std::uint8_t code)>& wanted,
                                        const std::function<void(const HeaderSegment&)>& visit);

}  // namespace jpeg
