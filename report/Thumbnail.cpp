#include "report/Thumbnail.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>

#include "jpeg/ByteSource.h"
#include "os/File.h"
#include "traces/ThumbnailCheck.h"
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
  traces::TurboJpegHandle decoder(tjInitDecompress());
  int width = 0;
  int height = 0;
  if (decoder.handle == nullptr || !ReadHeader(decoder.handle, data, size, width, height)) {
    thumbnail.note = "the image's header cannot be read";
    return false;
  }
  const tjscalingfactor scale{1, traces::ReducedScaleDenominator(width, height, kThumbnailSide)};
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
  traces::TurboJpegHandle encoder(tjInitCompress());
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
  traces::TurboJpegHandle decoder(tjInitDecompress());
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

Thumbnail MakeThumbnail(const std::uint8_t* file, std::size_t size, bool exifAllowed) {
  Thumbnail thumbnail;
  try {
    jpeg::MemoryByteSource source(jpeg::ByteSpan(file, size));
    const traces::ThumbnailPlace exif = traces::FindThumbnail(source);
    thumbnail.orientation = exif.orientation;
    {
      traces::TurboJpegHandle decoder(tjInitDecompress());
      if (decoder.handle == nullptr ||
          !ReadHeader(decoder.handle, file, size, thumbnail.imageWidth, thumbnail.imageHeight)) {
        thumbnail.note = "the image's header cannot be read";
        return thumbnail;
      }
    }
    std::string why;
    if (exif.length > 0 && exifAllowed &&
        TakeExif(file + static_cast<std::size_t>(exif.at), exif.length, thumbnail.imageWidth,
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
