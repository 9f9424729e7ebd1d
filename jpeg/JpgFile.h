#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "jpeg/ByteSource.h"
#include "jpeg/Bytes.h"

namespace jpeg {

// Marker codes as ITU-T T.81 writes them: 16-bit values, high byte first.
inline constexpr std::uint32_t kApp13Marker = 0xFFED;    // B.2.4.6, application segment 13
inline constexpr std::uint32_t kCommentMarker = 0xFFFE;  // B.2.4.5, comment
inline constexpr std::uint32_t kEndOfImageMarker = 0xFFD9;

// One marker segment kept from a file: its code and its bytes from the length
// field on. Never copied: the file that holds it owns it.
class BaseMarker {
 public:
  explicit BaseMarker(std::uint32_t markerCode) : code(markerCode) {}
  virtual ~BaseMarker() = default;
  BaseMarker(const BaseMarker&) = delete;
  BaseMarker& operator=(const BaseMarker&) = delete;

  virtual void Process() = 0;

  std::uint32_t code;
  // Where the segment's marker code stands in the walked buffer, so that a
  // report can point into the file.
  std::size_t offset = 0;
  // The length field included, the two bytes of the code not; cut at the end
  // of the buffer when the length reaches beyond it.
  Bytes data;
};

// The one kind of segment the walk keeps, for APP13 and comment segments alike.
class CommentMarker : public BaseMarker {
 public:
  explicit CommentMarker(std::uint32_t markerCode) : BaseMarker(markerCode) {}

  void Process() override {}

  // Room for decoded values; nothing fills it yet.
  std::vector<std::uint16_t> values;
};

// One kept segment as the walk meets it: its code, where its code stands in
// the walked bytes, and its bytes from the length field on, cut as `data` is.
// The bytes are valid only while the visit lasts.
struct KeptSegment {
  std::uint32_t code = 0;
  std::uint64_t offset = 0;
  ByteSpan data;
};

// Walks the source as JpgFile::ScanMarkers does but keeps nothing: each kept
// segment is handed to `visit` as soon as its bytes are read, and the walk
// ends once `visit` gives true. A file whose size is in comments then costs
// one segment's bytes at a time instead of all of them.
void VisitKeptSegments(ByteSource& source, const std::function<bool(const KeptSegment&)>& visit);

// A JPEG file as the analysis sees it: its APP13 and comment segments in the
// order they stand in the file.
class JpgFile {
 public:
  JpgFile() = default;
  JpgFile(const JpgFile&) = delete;
  JpgFile& operator=(const JpgFile&) = delete;

  // Rebuilds `markers` from the bytes of a whole file, which begin with the
  // start-of-image marker. Asks the source only for the code and length at
  // each step and for a kept segment's bytes, once, and never outside it, so
  // a file source reads only where the walk lands. Malformed bytes never fail
  // it; a source that cannot deliver throws, and the list is then incomplete.
  void ScanMarkers(ByteSource& source);
  void ScanMarkers(ByteSpan buffer);
  void ScanMarkers(const Bytes& buffer) { ScanMarkers(ByteSpan(buffer)); }
  // Walks as ScanMarkers does, but ends once a kept segment satisfies
  // `enough`; that segment is then the last in the list. A caller that only
  // needs to know whether some segment does saves the rest of the walk, which
  // in a large file is most of it.
  void ScanMarkersUntil(ByteSource& source, const std::function<bool(const BaseMarker&)>& enough);

  std::vector<std::unique_ptr<BaseMarker>> markers;
};

}  // namespace jpeg
