// libjpeg-turbo's own API rather than its TurboJPEG one: TurboJPEG decodes
// a whole picture from one buffer, where the preview wants only its first
// rows and the columns the box shows, read from the file as they are needed.
#include "jpeg/PreviewDecoder.h"

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <utility>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include <jerror.h>

namespace jpeg {

namespace {

// libjpeg-turbo's Huffman decoder takes its fast path only while the source
// buffer holds 512 bytes for every block of an MCU, and falls back to a
// byte-at-a-time path otherwise: a buffer of a few KiB spends most of the
// time of a picture of high-entropy data on that path. A buffer this large
// leaves it only at the end of each block read.
constexpr std::size_t kReadBlock = 256 * 1024;

constexpr int kIccMarker = JPEG_APP0 + 2;

struct ErrorManager {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// libjpeg's default ends the process on an error; a damaged picture must only
// end its decoding.
[[noreturn]] void JumpOut(j_common_ptr info) {
  std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// Warnings (a damaged file, data cut short) change nothing in what is drawn.
void KeepQuiet(j_common_ptr /*info*/) {}

// Thousands of tiny scans, or a few hundred over a large picture, would keep
// the window decoding for minutes. Past the number of scans that
// TurboJPEG's scan limit allows, as the scanner decodes, or past the blocks
// they may cover together (see kMostScanBlocks), the decoding ends as a
// damaged file's does.
struct ScanMonitor {
  jpeg_progress_mgr manager;
  std::uint64_t block_limit;
  int scan;
  std::uint64_t blocks;
};

void CountScans(j_common_ptr common) {
  auto* info = reinterpret_cast<j_decompress_ptr>(common);
  auto* monitor = reinterpret_cast<ScanMonitor*>(info->progress);
  if (info->input_scan_number == monitor->scan) {
    return;
  }
  monitor->scan = info->input_scan_number;
  if (monitor->scan > kMostPreviewScans) {
    JumpOut(common);
  }
  for (int i = 0; i < info->comps_in_scan; ++i) {
    const jpeg_component_info* component = info->cur_comp_info[i];
    monitor->blocks +=
        std::uint64_t{component->width_in_blocks} * std::uint64_t{component->height_in_blocks};
  }
  if (monitor->blocks > monitor->block_limit) {
    JumpOut(common);
  }
}

struct ViewSource {
  jpeg_source_mgr manager;
  const PreviewView* view;
  std::uint64_t position;
  std::vector<JOCTET>* block;
};

void InitSource(j_decompress_ptr /*info*/) {}

boolean FillInput(j_decompress_ptr info) {
  auto* source = reinterpret_cast<ViewSource*>(info->src);
  std::vector<JOCTET>& block = *source->block;
  std::size_t got = source->view->Read(source->position, block.data(), block.size());
  source->position += got;
  if (got == 0) {
    // As libjpeg asks of a source that has run dry: an end of image, so that
    // a file cut short decodes to its end and the rest is filled.
    WARNMS(info, JWRN_JPEG_EOF);
    block[0] = 0xFF;
    block[1] = JPEG_EOI;
    got = 2;
  }
  source->manager.next_input_byte = block.data();
  source->manager.bytes_in_buffer = got;
  return TRUE;
}

void SkipInput(j_decompress_ptr info, long count) {
  if (count <= 0) {
    return;
  }
  auto* source = reinterpret_cast<ViewSource*>(info->src);
  const auto skipped = static_cast<std::size_t>(count);
  if (skipped <= source->manager.bytes_in_buffer) {
    source->manager.next_input_byte += skipped;
    source->manager.bytes_in_buffer -= skipped;
    return;
  }
  // What a skipped segment holds beyond the block is never read.
  source->position += skipped - source->manager.bytes_in_buffer;
  source->manager.bytes_in_buffer = 0;
}

void TermSource(j_decompress_ptr /*info*/) {}

int DotsPerMetre(UINT8 unit, UINT16 density) {
  switch (unit) {
    case 1:  // dots per inch, cut to whole dots as the toolkit cuts them
      return static_cast<int>(density * 100.0 / 2.54);
    case 2:  // dots per centimetre
      return density * 100;
    default:
      return 0;
  }
}

// Everything the decoding touches lives here, outside the frame that calls
// setjmp, so that a jump out of libjpeg-turbo finds it as it was left.
struct Decoding {
  const PreviewView* view = nullptr;
  int width = 0;
  int height = 0;
  std::size_t pixel_limit = 0;
  std::size_t work_limit = 0;
  jpeg_decompress_struct info{};
  ErrorManager errors{};
  ScanMonitor progress{};
  ViewSource source{};
  std::vector<JOCTET> block;
  std::vector<JSAMPROW> rows;
  PreviewPicture picture;
};

// Adobe's CMYK is stored inverted, so each stored value is already the
// share of its colour's light that is left; K scales all three.
void CmykToRgb32(PreviewPicture& picture) {
  for (int y = 0; y < picture.height; ++y) {
    auto* row = reinterpret_cast<std::uint8_t*>(picture.pixels.data()) +
                static_cast<std::size_t>(y) * picture.stride;
    auto* out = reinterpret_cast<std::uint32_t*>(row);
    for (int x = 0; x < picture.width; ++x) {
      const std::uint32_t c = row[4 * x];
      const std::uint32_t m = row[4 * x + 1];
      const std::uint32_t yellow = row[4 * x + 2];
      const std::uint32_t k = row[4 * x + 3];
      out[x] = 0xFF000000u | (c * k / 255) << 16 | (m * k / 255) << 8 | yellow * k / 255;
    }
  }
}

// True when the rows asked for were decoded. Only `decoding` may change
// between the setjmp and a jump back to it.
bool Decode(Decoding& decoding) {
  jpeg_decompress_struct& info = decoding.info;
  info.err = jpeg_std_error(&decoding.errors.manager);
  decoding.errors.manager.error_exit = JumpOut;
  decoding.errors.manager.output_message = KeepQuiet;
  if (setjmp(decoding.errors.jump) != 0) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  info.mem->max_memory_to_use =
      static_cast<long>(std::min<std::size_t>(decoding.work_limit, LONG_MAX));
  // libjpeg-turbo calls the monitor as it reads each scan's start and each
  // row of its data, so a file is ended at the start of the scan that passes
  // a limit.
  decoding.progress.manager.progress_monitor = CountScans;
  info.progress = &decoding.progress.manager;
  decoding.source.manager.init_source = InitSource;
  decoding.source.manager.fill_input_buffer = FillInput;
  decoding.source.manager.skip_input_data = SkipInput;
  decoding.source.manager.resync_to_restart = jpeg_resync_to_restart;
  decoding.source.manager.term_source = TermSource;
  decoding.source.view = decoding.view;
  decoding.source.block = &decoding.block;
  info.src = &decoding.source.manager;
  jpeg_save_markers(&info, kIccMarker, 0xFFFF);
  jpeg_read_header(&info, TRUE);

  PreviewPicture& picture = decoding.picture;
  switch (info.jpeg_color_space) {
    case JCS_GRAYSCALE:
      info.out_color_space = JCS_GRAYSCALE;
      picture.format = PreviewPicture::Format::kGray8;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      info.out_color_space = JCS_CMYK;
      break;
    default:
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
      info.out_color_space = JCS_EXT_BGRA;
#else
      info.out_color_space = JCS_EXT_ARGB;
#endif
      break;
  }
  jpeg_start_decompress(&info);
  picture.width = static_cast<int>(std::min<JDIMENSION>(info.output_width, decoding.width));
  picture.height = static_cast<int>(std::min<JDIMENSION>(info.output_height, decoding.height));
  if (picture.width <= 0 || picture.height <= 0) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  // Only the columns shown, and one MCU beyond them, go through the inverse
  // DCT, upsampling and colour conversion: smooth upsampling draws the last
  // column of a cropped run from itself alone, so that column must lie beyond
  // the ones kept. libjpeg-turbo widens the run to whole MCUs.
  const auto mcuWidth = static_cast<JDIMENSION>(info.max_h_samp_factor * DCTSIZE);
  if (static_cast<JDIMENSION>(picture.width) + mcuWidth < info.output_width) {
    JDIMENSION left = 0;
    JDIMENSION columns = static_cast<JDIMENSION>(picture.width) + mcuWidth;
    jpeg_crop_scanline(&info, &left, &columns);
  }
  const std::size_t pixel = picture.format == PreviewPicture::Format::kGray8 ? 1 : 4;
  picture.stride = (info.output_width * pixel + 3) / 4 * 4;
  const std::size_t rows = static_cast<std::size_t>(picture.height);
  if (picture.stride > decoding.pixel_limit / rows) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  picture.pixels.resize(picture.stride * rows / 4);
  decoding.rows.resize(rows);
  for (std::size_t y = 0; y < rows; ++y) {
    decoding.rows[y] = reinterpret_cast<JSAMPROW>(picture.pixels.data()) + y * picture.stride;
  }
  while (info.output_scanline < rows) {
    jpeg_read_scanlines(&info, decoding.rows.data() + info.output_scanline,
                        static_cast<JDIMENSION>(rows - info.output_scanline));
  }
  if (info.out_color_space == JCS_CMYK) {
    CmykToRgb32(picture);
  }
  picture.dots_per_metre_x = DotsPerMetre(info.density_unit, info.X_density);
  picture.dots_per_metre_y = DotsPerMetre(info.density_unit, info.Y_density);
  JOCTET* profile = nullptr;
  unsigned int profile_size = 0;
  if (jpeg_read_icc_profile(&info, &profile, &profile_size)) {
    picture.icc_profile.assign(profile, profile + profile_size);
    std::free(profile);
  }
  // The rows below are never read: dropping the decoder leaves them.
  jpeg_destroy_decompress(&info);
  return true;
}

}  // namespace

bool StartsAsJpeg(const PreviewView& view) {
  std::uint8_t start[2] = {};
  return view.Read(0, start, sizeof start) == sizeof start && start[0] == 0xFF && start[1] == 0xD8;
}

std::optional<PreviewPicture> DecodeJpegPreview(const PreviewView& view, int width, int height,
                                                std::size_t pixelLimit, std::size_t workLimit,
                                                std::uint64_t scanBlockLimit) {
  if (width <= 0 || height <= 0) {
    return std::nullopt;
  }
  Decoding decoding;
  decoding.view = &view;
  decoding.width = width;
  decoding.height = height;
  decoding.pixel_limit = pixelLimit;
  decoding.work_limit = workLimit;
  decoding.progress.block_limit = scanBlockLimit;
  decoding.block.resize(kReadBlock);
  if (!Decode(decoding)) {
    return std::nullopt;
  }
  return std::move(decoding.picture);
}

}  // namespace jpeg
