#pragma once

// What both walks of a header by ITU-T T.81 B.1.1 share: the markers' codes,
// which of them carry no length, and the fill bytes that may stand before any
// marker.

#include <cstdint>

#include "jpeg/ByteSource.h"

namespace header_markers {

inline constexpr std::uint8_t kMarkerPrefix = 0xFF;
inline constexpr std::uint8_t kStartOfImage = 0xD8;
inline constexpr std::uint8_t kEndOfImage = 0xD9;
inline constexpr std::uint8_t kStartOfScan = 0xDA;
inline constexpr std::uint8_t kTemporary = 0x01;
inline constexpr std::uint8_t kFirstRestart = 0xD0;
inline constexpr std::uint8_t kLastRestart = 0xD7;

// SOI, RSTn and TEM stand alone (EOI too, but it ends a walk first); every
// other marker is followed by a length.
inline bool HasNoLength(std::uint8_t code) {
  return code == kTemporary || code == kStartOfImage ||
         (code >= kFirstRestart && code <= kLastRestart);
}

// The offset of the first byte from `at` on that is not a fill byte, or the
// source's size when there is none. A long run of them costs a read a chunk.
std::uint64_t SkipFill(ByteSource& source, std::uint64_t at);

}  // namespace header_markers
