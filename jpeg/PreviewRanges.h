#pragma once

#include <cstdint>
#include <vector>

#include "jpeg/ByteSource.h"

namespace jpeg {

// A run of a file's bytes: where it begins and how many it holds.
struct ByteRange {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;

  bool operator==(const ByteRange& other) const {
    return offset == other.offset && size == other.size;
  }
};

// The parts of a file that a picture decoder is to read to draw it, in file
// order: all of it but the JPEG header's segments whose contents change
// nothing in the picture, which a decoder would read through and may keep
// as text (comments, and application segments other than JFIF in APP0, EXIF
// in APP1, an ICC profile in APP2 and Adobe's APP14). Left out whole, marker
// and all, they leave a JPEG that draws as the file does. A file that does not
// begin FF D8 is given whole, and so is everything from the first bytes of
// the header that are not a complete segment on: a damaged header stays as
// damaged. Reads only the markers' codes and lengths and the first bytes of
// APP1 and APP2 segments. Gives at most a few thousand ranges: a header
// crafted of more loses its later application segments too, and then gives
// the rest of the file as it stands.
std::vector<ByteRange> PreviewRanges(ByteSource& source);

}  // namespace jpeg
