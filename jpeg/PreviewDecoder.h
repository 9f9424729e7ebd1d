#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "jpeg/FrameHeader.h"
#include "jpeg/PreviewView.h"

namespace jpeg {

// The pixels of a JPEG's preview, laid out as the window's toolkit takes
// them: rows of `stride` bytes, each beginning on a 4-byte boundary.
struct PreviewPicture {
  enum class Format {
    kGray8,  // one byte a pixel
    kRgb32,  // 0xFFRRGGBB a pixel, in the machine's byte order
  };

  Format format = Format::kRgb32;
  int width = 0;
  int height = 0;
  std::size_t stride = 0;
  std::vector<std::uint32_t> pixels;
  // From the JFIF header; 0 when it gives no density in inches or centimetres.
  int dots_per_metre_x = 0;
  int dots_per_metre_y = 0;
  // The ICC profile the APP2 segments hold, joined; empty when there is none.
  std::vector<std::uint8_t> icc_profile;
};

// The most scans a picture may hold for its preview; TurboJPEG's scan limit
// allows as many.
constexpr int kMostPreviewScans = 500;

// Whether the view begins with a JPEG's start of image (FF D8).
bool StartsAsJpeg(const PreviewView& view);

// Decodes the top-left part, at most `width` x `height` pixels, of the JPEG
// the view holds, as the window's toolkit decodes it unasked: the pixels as
// they are stored (no EXIF orientation), accurate integer DCT, smooth
// upsampling of the colour, CMYK as Adobe writes it (inverted), and grey as
// grey. Only the rows asked for are decoded; the data for them is read in
// large blocks, which keeps libjpeg-turbo on its fast Huffman decoder.
// Nothing when the header cannot be read, the pixels decoded would take more
// than `pixelLimit` bytes, libjpeg-turbo would need more than `workLimit`
// bytes meanwhile (a progressive picture holds all its coefficients, about
// three bytes a pixel), the file holds more than kMostPreviewScans scans or
// its scans cover more than `scanBlockLimit` blocks (a progressive picture
// of thousands of scans, or of hundreds over many pixels, would take
// minutes), or the data is damaged past what libjpeg-turbo mends (a file cut
// short is drawn to its end, the rest filled as libjpeg-turbo fills it).
// Never exits, aborts or reads past the view.
std::optional<PreviewPicture> DecodeJpegPreview(const PreviewView& view, int width, int height,
                                                std::size_t pixelLimit, std::size_t workLimit,
                                                std::uint64_t scanBlockLimit = kMostScanBlocks);

}  // namespace jpeg
