#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "jpeg/ByteSource.h"
#include "jpeg/Bytes.h"

namespace traces {

// One statement a JPEG file makes about the program that made or edited it, or
// the camera it claims to come from, with the place in the file it stands.
struct Trace {
  // "software", "photoshop-save", "photoshop-resources", "adobe-app14",
  // "modified" or "camera", from the metadata; "dimensions", "quantization",
  // "layout", "thumbnail" or "trailer", from the file's structure;
  // "thumbnail-mismatch" or "thumbnail-unchecked", from its pixels.
  std::string kind;
  // Which field of which metadata block says it, such as "EXIF Software".
  std::string where;
  // The file offset of the first byte of the value `text` comes from.
  std::uint64_t offset = 0;
  // The value's bytes as the file holds them, decoded to UTF-8 where the file
  // stores them as UTF-16 or XML; not checked to be UTF-8 otherwise.
  std::string text;
  // For a software trace: whether the editor table names the program. The
  // readers leave it false; MarkEditors sets it.
  bool editor = false;

  bool operator==(const Trace& other) const {
    return kind == other.kind && where == other.where && offset == other.offset &&
           text == other.text && editor == other.editor;
  }
};
void PrintTo(const Trace& trace, std::ostream* out);

// The traces of a file in the order of their offsets. Reads only the JPEG
// header's marker codes and lengths, the APP1, APP13, APP14, DQT and frame
// segments among them, and, for the trailer, at most the file's last
// kTrailerLook bytes after the start of scan; a source that does not begin
// with the start-of-image marker has none. Broken metadata costs only the
// traces it would have given; only the source's own read failure is thrown.
// `thumbnail`, when given, is told where the EXIF thumbnail lies, for a look
// at its pixels (see CompareThumbnail).
struct ThumbnailPlace;
std::vector<Trace> ReadTraces(jpeg::ByteSource& source, ThumbnailPlace* thumbnail = nullptr);
inline constexpr std::size_t kTrailerLook = 4096;

// The readers of one segment each: `bytes` are the segment's bytes after the
// length field, `offset` the file offset of their first byte. Each gives
// nothing for a segment of another kind and never reads outside `bytes`.

// APP1 "Exif\0\0": Software, Make and Model, DateTime of IFD0 and
// DateTimeOriginal of the EXIF IFD.
std::vector<Trace> ReadExifTraces(jpeg::ByteSpan bytes, std::uint64_t offset);
// APP13 "Photoshop 3.0\0": the list of resource numbers, the version info's
// writer and reader names, the JPEG quality setting.
std::vector<Trace> ReadImageResourceTraces(jpeg::ByteSpan bytes, std::uint64_t offset);
// APP1 "http://ns.adobe.com/xap/1.0/\0": xmp:CreatorTool and the software
// agents of xmpMM:History.
std::vector<Trace> ReadXmpTraces(jpeg::ByteSpan bytes, std::uint64_t offset);
// APP14 "Adobe".
std::vector<Trace> ReadAdobeTraces(jpeg::ByteSpan bytes, std::uint64_t offset);

}  // namespace traces
