#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace report {

// The longest side a thumbnail is made to, in pixels.
inline constexpr int kThumbnailSide = 200;

// Where a thumbnail's picture came from.
enum class ThumbnailSource { kNone, kExif, kDecoded };

struct Thumbnail {
  ThumbnailSource source = ThumbnailSource::kNone;
  std::vector<std::uint8_t> jpeg;  // a JPEG file's bytes, empty for kNone
  int width = 0;                   // of the thumbnail
  int height = 0;
  int imageWidth = 0;  // of the file's own frame, 0 when unknown
  int imageHeight = 0;
  int scaleDenominator = 0;  // the decode's scale 1/N, for kDecoded
  int orientation = 1;       // EXIF Orientation of IFD0, 1 to 8
  std::string note;          // why there is none, or why the EXIF one was not taken
};

// Makes the thumbnail of one JPEG file held in memory: the EXIF thumbnail
// the scanner's FindThumbnail finds, when it may stand for the image
// (`exifAllowed`, it decodes, its shape is the frame's, and it is not much
// larger than a thumbnail), else the image decoded at the smallest of
// libjpeg-turbo's scales that still gives the long side kThumbnailSide,
// reduced to it and encoded again; `orientation` is the same EXIF block's.
// Never throws on bad bytes: what fails is told in `note`.
Thumbnail MakeThumbnail(const std::uint8_t* file, std::size_t size, bool exifAllowed);

// The same for the file at `path`, read whole, since the decoder takes the
// file in memory: a file larger than `maxBytes` is not read and gets no
// thumbnail, so that threads times the limit bounds what is held.
// `buffer` is the caller's, kept from file to file: it grows to the largest
// file it meets and stays.
Thumbnail MakeFileThumbnail(const std::string& path, bool exifAllowed,
                            std::vector<std::uint8_t>& buffer,
                            std::uint64_t maxBytes = std::uint64_t{256} << 20);

}  // namespace report
