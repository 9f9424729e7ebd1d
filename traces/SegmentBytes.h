#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "jpeg/Bytes.h"
#include "traces/Traces.h"

namespace traces {

// Small helpers the segment readers share; every read is checked by the
// caller against the span's size first.
namespace detail {

// Whether `bytes` begin with the `length` bytes of `signature` (which may hold
// zero bytes, hence the explicit length).
inline bool StartsWith(jpeg::ByteSpan bytes, const char* signature, std::size_t length) {
  return bytes.size >= length && std::memcmp(bytes.data, signature, length) == 0;
}

inline std::uint16_t BigEndian16(const std::uint8_t* at) {
  return static_cast<std::uint16_t>((at[0] << 8) | at[1]);
}

inline std::uint32_t BigEndian32(const std::uint8_t* at) {
  return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) | (std::uint32_t{at[2]} << 8) |
         std::uint32_t{at[3]};
}

// Whether `length` bytes from `at` lie within a run of `size` bytes, without
// the sum overflowing.
inline bool Fits(std::uint64_t at, std::uint64_t length, std::uint64_t size) {
  return at <= size && length <= size - at;
}

// Appends one code point as UTF-8; one that UTF-8 cannot hold (a lone
// surrogate) becomes U+FFFD.
void AppendUtf8(std::string& out, std::uint32_t codePoint);

// Puts a reader's traces in the order of their offsets: a reader meets the
// fields in the order of their tags, not of their values in the file.
void InFileOrder(std::vector<Trace>& traceList);

// What the EXIF block says about the image beside its traces, for the traces
// that compare it with the rest of the file.
struct ExifFacts {
  bool present = false;
  // EXIF Make stands.
  bool make = false;
  // PixelXDimension and PixelYDimension, both non-zero, and the file offset
  // of the first one's value.
  struct Size {
    std::uint32_t width;
    std::uint32_t height;
    std::uint64_t at;
  };
  std::optional<Size> size;
  // IFD1's JPEGInterchangeFormat and its length, when it lies wholly inside
  // the segment: its file offset and its bytes (valid as the segment's are).
  struct Thumbnail {
    std::uint64_t at;
    jpeg::ByteSpan bytes;
  };
  std::optional<Thumbnail> thumbnail;
  // IFD0's Orientation, 1 to 8; 1 when it is missing or out of range.
  int orientation = 1;
};

// The EXIF reader, filling `facts` too when given.
std::vector<Trace> ReadExif(jpeg::ByteSpan bytes, std::uint64_t offset, ExifFacts* facts);

// Whether an XMP packet (the bytes after its signature) can name software at
// all: false only when no parse of it could give a trace.
bool XmpMayHoldTraces(jpeg::ByteSpan packet);
// The XMP reader without that look first, for checking the look against.
std::vector<Trace> ParseXmpTraces(jpeg::ByteSpan bytes, std::uint64_t offset);

}  // namespace detail

}  // namespace traces
