#include "report/Thumbnail.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

#include "os/File.h"
#include "traces/TurboJpeg.h"

namespace report {
namespace {

// A decoded picture larger than this is not made: a header may claim a frame
// of 65535 x 65535, which even at 1/8 would be 200 MB of pixels per thread.
constexpr long long kMaxDecodedPixels = 24LL * 1000 * 1000;
// An EXIF thumbnail up to this much longer than a thumbnail is taken as it
// is; a larger one (some cameras keep a 640 x 480 preview there) is reduced.
constexpr int kExifTakenSide = kThumbnailSide * 6 / 5;
// The EXIF thumbnail must have the frame's shape to this share: one with
// bands, or from before a crop, does not show the image as it stands.
constexpr double kAspectTolerance = 0.03;
constexpr int kEncodeQuality = 75;

class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size, bool littleEndian)
      : data_(data), size_(size), little_(littleEndian) {}
  bool Has(std::size_t at, std::size_t length) const { return at <= size_ && length <= size_ - at; }
  std::uint16_t U16(std::size_t at) const {
    return little_ ? static_cast<std::uint16_t>(data_[at] | (data_[at + 1] << 8))
                   : static_cast<std::uint16_t>((data_[at] << 8) | data_[at + 1]);
  }
  std::uint32_t U32(std::size_t at) const {
    const std::uint32_t a = data_[at], b = data_[at + 1], c = data_[at + 2], d = data_[at + 3];
    return little_ ? (d << 24) | (c << 16) | (b << 8) | a : (a << 24) | (b << 16) | (c << 8) | d;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  bool little_;
};

// A tag's value as a number, for the SHORT and LONG types a count of one
// holds in the entry itself.
bool EntryNumber(const ByteReader& tiff, std::size_t entry, std::uint32_t& value) {
  const std::uint16_t type = tiff.U16(entry + 2);
  const std::uint32_t count = tiff.U32(entry + 4);
  if (count != 1) {
    return false;
  }
  if (type == 3) {
    value = tiff.U16(entry + 8);
    return true;
  }
  if (type == 4) {
    value = tiff.U32(entry + 8);
    return true;
  }
  return false;
}

// Reads IFD0's Orientation and IFD1's thumbnail from a TIFF structure of
// `size` bytes; `base` is its offset in the file.
void ReadTiff(const std::uint8_t* data, std::size_t size, std::size_t base, ExifFacts& facts) {
  if (size < 8 || !((data[0] == 'I' && data[1] == 'I') || (data[0] == 'M' && data[1] == 'M'))) {
    return;
  }
  const ByteReader tiff(data, size, data[0] == 'I');
  if (tiff.U16(2) != 42) {
    return;
  }
  std::size_t ifd = tiff.U32(4);
  std::uint32_t thumbnailAt = 0;
  std::uint32_t thumbnailLength = 0;
  // IFD0 then IFD1, each read once: no chain of offsets can loop.
  for (int index = 0; index < 2; ++index) {
    if (!tiff.Has(ifd, 2)) {
      return;
    }
    const std::size_t count = tiff.U16(ifd);
    if (!tiff.Has(ifd + 2, count * 12 + 4)) {
      return;
    }
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t entry = ifd + 2 + i * 12;
      const std::uint16_t tag = tiff.U16(entry);
      std::uint32_t value = 0;
      if (!EntryNumber(tiff, entry, value)) {
        continue;
      }
      if (index == 0 && tag == 0x0112 && value >= 1 && value <= 8) {
        facts.orientation = static_cast<int>(value);
      } else if (index == 1 && tag == 0x0201) {
        thumbnailAt = value;
      } else if (index == 1 && tag == 0x0202) {
        thumbnailLength = value;
      }
    }
    const std::size_t next = tiff.U32(ifd + 2 + count * 12);
    if (next == 0 || next == ifd) {
      break;
    }
    ifd = next;
  }
  if (thumbnailLength > 0 && tiff.Has(thumbnailAt, thumbnailLength)) {
    facts.thumbnailOffset = base + thumbnailAt;
    facts.thumbnailLength = thumbnailLength;
  }
}

struct TjBuffer {
  ~TjBuffer() { tjFree(data); }
  unsigned char* data = nullptr;
  unsigned long size = 0;
};

// A failure the caller can still use: a warning leaves a decoded picture.
bool Failed(tjhandle handle, int status) {
  return status != 0 && tjGetErrorCode(handle) != TJERR_WARNING;
}

bool ReadHeader(tjhandle decoder, const std::uint8_t* data, std::size_t size, int& width,
                int& height) {
  int subsampling = 0;
  int colourspace = 0;
  return tjDecompressHeader3(decoder, data, static_cast<unsigned long>(size), &width, &height,
                             &subsampling, &colourspace) == 0 &&
         width > 0 && height > 0;
}

// The smallest of the decoder's scales (1/8 at least) whose long side still
// reaches a thumbnail's, else 1/1 for a small picture.
tjscalingfactor ChooseScale(int width, int height) {
  const int longSide = std::max(width, height);
  tjscalingfactor best{1, 1};
  int count = 0;
  const tjscalingfactor* factors = tjGetScalingFactors(&count);
  for (int i = 0; factors != nullptr && i < count; ++i) {
    const tjscalingfactor factor = factors[i];
    if (factor.num > factor.denom || factor.num != 1) {
      continue;  // only 1/N: the others cost as much as a full decode
    }
    if (TJSCALED(longSide, factor) >= kThumbnailSide && factor.denom > best.denom) {
      best = factor;
    }
  }
  return best;
}

// Reduces an RGB picture by the mean of each output pixel's box of input
// pixels: after the decoder's 1/N the factor left is below 2 except for very
// large frames, where a box still beats dropping pixels.
std::vector<std::uint8_t> Reduce(const std::vector<std::uint8_t>& rgb, int width, int height,
                                 int outWidth, int outHeight) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(outWidth) * outHeight * 3);
  for (int y = 0; y < outHeight; ++y) {
    const int y0 = static_cast<int>(static_cast<long long>(y) * height / outHeight);
    const int y1 =
        std::max(y0 + 1, static_cast<int>(static_cast<long long>(y + 1) * height / outHeight));
    for (int x = 0; x < outWidth; ++x) {
      const int x0 = static_cast<int>(static_cast<long long>(x) * width / outWidth);
      const int x1 =
          std::max(x0 + 1, static_cast<int>(static_cast<long long>(x + 1) * width / outWidth));
      unsigned long sum[3] = {0, 0, 0};
      for (int sy = y0; sy < y1; ++sy) {
        const std::uint8_t* row = rgb.data() + (static_cast<std::size_t>(sy) * width + x0) * 3;
        for (int sx = x0; sx < x1; ++sx, row += 3) {
          sum[0] += row[0];
          sum[1] += row[1];
          sum[2] += row[2];
        }
      }
      const unsigned long area = static_cast<unsigned long>(y1 - y0) * (x1 - x0);
      std::uint8_t* pixel = out.data() + (static_cast<std::size_t>(y) * outWidth + x) * 3;
      for (int c = 0; c < 3; ++c) {
        pixel[c] = static_cast<std::uint8_t>((sum[c] + area / 2) / area);
      }
    }
  }
  return out;
}

void FitLongSide(int width, int height, int side, int& outWidth, int& outHeight) {
  if (std::max(width, height) <= side) {
    outWidth = width;
    outHeight = height;
  } else if (width >= height) {
    outWidth = side;
    outHeight =
        std::max(1, static_cast<int>((static_cast<long long>(height) * side + width / 2) / width));
  } else {
    outHeight = side;
    outWidth =
        std::max(1, static_cast<int>((static_cast<long long>(width) * side + height / 2) / height));
  }
}

// Decodes at a reduced scale and encodes the result at a thumbnail's size.
bool DecodeReduced(const std::uint8_t* data, std::size_t size, Thumbnail& thumbnail) {
  TurboJpegHandle decoder(tjInitDecompress());
  int width = 0;
  int height = 0;
  if (decoder.handle == nullptr || !ReadHeader(decoder.handle, data, size, width, height)) {
    thumbnail.note = "the image's header cannot be read";
    return false;
  }
  const tjscalingfactor scale = ChooseScale(width, height);
  const int scaledWidth = TJSCALED(width, scale);
  const int scaledHeight = TJSCALED(height, scale);
  if (static_cast<long long>(scaledWidth) * scaledHeight > kMaxDecodedPixels) {
    thumbnail.note = "the image is too large to decode for a thumbnail";
    return false;
  }
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(scaledWidth) * scaledHeight * 3);
  // FASTDCT: a thumbnail does not show the accurate transform's difference.
  // LIMITSCANS: a progressive file of thousands of scans is refused, not
  // decoded for minutes.
  if (Failed(decoder.handle,
             tjDecompress2(decoder.handle, data, static_cast<unsigned long>(size), rgb.data(),
                           scaledWidth, 0, scaledHeight, TJPF_RGB,
                           TJFLAG_FASTDCT | TJFLAG_FASTUPSAMPLE | TJFLAG_LIMITSCANS))) {
    thumbnail.note = std::string("the image cannot be decoded: ") + tjGetErrorStr2(decoder.handle);
    return false;
  }
  int outWidth = 0;
  int outHeight = 0;
  FitLongSide(scaledWidth, scaledHeight, kThumbnailSide, outWidth, outHeight);
  if (outWidth != scaledWidth || outHeight != scaledHeight) {
    rgb = Reduce(rgb, scaledWidth, scaledHeight, outWidth, outHeight);
  }
  TurboJpegHandle encoder(tjInitCompress());
  TjBuffer encoded;
  if (encoder.handle == nullptr ||
      tjCompress2(encoder.handle, rgb.data(), outWidth, 0, outHeight, TJPF_RGB, &encoded.data,
                  &encoded.size, TJSAMP_420, kEncodeQuality, TJFLAG_FASTDCT) != 0) {
    thumbnail.note = "the thumbnail cannot be encoded";
    return false;
  }
  thumbnail.jpeg.assign(encoded.data, encoded.data + encoded.size);
  thumbnail.width = outWidth;
  thumbnail.height = outHeight;
  thumbnail.scaleDenominator = scale.denom;
  return true;
}

// Whether the EXIF thumbnail may stand for the image: it decodes, is not
// much larger than a thumbnail, and has the frame's shape.
bool TakeExif(const std::uint8_t* data, std::size_t size, int imageWidth, int imageHeight,
              Thumbnail& thumbnail, std::string& why) {
  TurboJpegHandle decoder(tjInitDecompress());
  int width = 0;
  int height = 0;
  if (decoder.handle == nullptr || !ReadHeader(decoder.handle, data, size, width, height)) {
    why = "its EXIF thumbnail is no JPEG that can be read";
    return false;
  }
  if (std::max(width, height) > kExifTakenSide) {
    why = "its EXIF thumbnail is larger than a thumbnail";
    return false;
  }
  const double aspect = static_cast<double>(width) / height;
  const double imageAspect = static_cast<double>(imageWidth) / imageHeight;
  if (std::abs(aspect - imageAspect) > kAspectTolerance * imageAspect) {
    why = "its EXIF thumbnail has another shape than the image";
    return false;
  }
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  if (Failed(decoder.handle,
             tjDecompress2(decoder.handle, data, static_cast<unsigned long>(size), rgb.data(),
                           width, 0, height, TJPF_RGB, TJFLAG_LIMITSCANS))) {
    why = "its EXIF thumbnail cannot be decoded";
    return false;
  }
  thumbnail.jpeg.assign(data, data + size);
  thumbnail.width = width;
  thumbnail.height = height;
  return true;
}

}  // namespace

ExifFacts ReadExifFacts(const std::uint8_t* file, std::size_t size) {
  ExifFacts facts;
  if (size < 4 || file[0] != 0xFF || file[1] != 0xD8) {
    return facts;
  }
  std::size_t at = 2;
  // The header's segments up to the start of scan, as the JPEG standard
  // lays them out (B.1.1.2): fill bytes before a marker, no length after
  // the markers that stand alone.
  while (at + 1 < size) {
    if (file[at] != 0xFF) {
      return facts;
    }
    while (at < size && file[at] == 0xFF) {
      ++at;
    }
    if (at >= size) {
      return facts;
    }
    const std::uint8_t marker = file[at++];
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA || at + 2 > size) {
      return facts;
    }
    const std::size_t length = (std::size_t{file[at]} << 8) | file[at + 1];
    // The length counts itself, so it is at least 2.
    if (length < 2 || length > size - at) {
      return facts;
    }
    const std::uint8_t* data = file + at + 2;
    const std::size_t dataSize = length - 2;
    if (marker == 0xE1 && dataSize >= 6 && std::memcmp(data, "Exif\0\0", 6) == 0) {
      ReadTiff(data + 6, dataSize - 6, at + 2 + 6, facts);
      return facts;
    }
    at += length;
  }
  return facts;
}

Thumbnail MakeThumbnail(const std::uint8_t* file, std::size_t size, bool exifAllowed) {
  Thumbnail thumbnail;
  try {
    const ExifFacts facts = ReadExifFacts(file, size);
    thumbnail.orientation = facts.orientation;
    {
      TurboJpegHandle decoder(tjInitDecompress());
      if (decoder.handle == nullptr ||
          !ReadHeader(decoder.handle, file, size, thumbnail.imageWidth, thumbnail.imageHeight)) {
        thumbnail.note = "the image's header cannot be read";
        return thumbnail;
      }
    }
    std::string why;
    if (facts.thumbnailLength > 0 && exifAllowed &&
        TakeExif(file + facts.thumbnailOffset, facts.thumbnailLength, thumbnail.imageWidth,
                 thumbnail.imageHeight, thumbnail, why)) {
      thumbnail.source = ThumbnailSource::kExif;
      return thumbnail;
    }
    if (DecodeReduced(file, size, thumbnail)) {
      thumbnail.source = ThumbnailSource::kDecoded;
      thumbnail.note = why;
    }
  } catch (const std::bad_alloc&) {
    thumbnail = Thumbnail();
    thumbnail.note = "no memory for the thumbnail";
  }
  return thumbnail;
}

Thumbnail MakeFileThumbnail(const std::string& path, bool exifAllowed,
                            std::vector<std::uint8_t>& bytes, std::uint64_t maxBytes) {
  try {
    os::InputFile file(path);
    if (file.Size() > maxBytes) {
      Thumbnail none;
      none.note = "the file is too large to read for a thumbnail";
      return none;
    }
    if (bytes.size() < file.Size()) {
      bytes.assign(static_cast<std::size_t>(file.Size()), 0);
    }
    file.ReadWhole(bytes.data());
    return MakeThumbnail(bytes.data(), static_cast<std::size_t>(file.Size()), exifAllowed);
  } catch (const std::bad_alloc&) {
    Thumbnail none;
    none.note = "no memory to read the file for a thumbnail";
    return none;
  } catch (const std::exception& error) {
    Thumbnail none;
    none.note = error.what();
    return none;
  }
}

}  // namespace report
