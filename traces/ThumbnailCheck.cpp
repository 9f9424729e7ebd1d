// The pixels behind --deep. libjpeg-turbo's TurboJPEG decodes both pictures:
// its 1/N scales skip most of the inverse transform, so the image costs about
// its entropy decoding and never a full-size picture.

#include "traces/ThumbnailCheck.h"

#include <turbojpeg.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>

#include "jpeg/FrameHeader.h"
#include "jpeg/HeaderWalk.h"
#include "traces/TurboJpeg.h"

namespace traces {

namespace detail {
namespace {

constexpr char kWhere[] = "EXIF thumbnail and image";

// The image is decoded to at least this long a side, so that each cell of the
// grid averages a few of its pixels; a thumbnail is decoded whole unless it
// is more than twice as large.
constexpr int kImageSide = 160;
constexpr int kThumbnailSide = 160;

constexpr int kGridCells = 32;
// The window of the local difference: an eighth of the grid each way.
constexpr int kWindowShare = 8;

// Bands: rows or columns whose grey level spreads less than this along them,
// grey (their colours this close to each other: the picture's colour bleeds
// into a band that shares its compressed colour blocks) and of one level with
// the band's first row. Ringing of the thumbnail's own compression next to
// the picture stays within these.
constexpr int kBandSpread = 40;
constexpr int kBandChroma = 56;
// Bands are black or grey; a picture's white margin is the picture.
constexpr int kBandBrightest = 144;
// No camera fits a picture into 160 x 120 with bands wider than this share
// of a side (a 2:1 panorama leaves a quarter above and below).
constexpr double kMostBandShare = 0.3;

// What the decodes under way hold, shared by the scan's threads.
class Budget {
 public:
  // Waits until `bytes` more fit in the budget; false, at once, when they
  // never could.
  bool Take(std::uint64_t bytes) {
    if (bytes > kDecodeBudget) {
      return false;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [&] { return used_ + bytes <= kDecodeBudget; });
    used_ += bytes;
    return true;
  }
  void Give(std::uint64_t bytes) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      used_ -= bytes;
    }
    room_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable room_;
  std::uint64_t used_ = 0;
};

Budget& DecodeBudget() {
  static Budget budget;
  return budget;
}

// A share of the budget, given back when it goes.
class BudgetShare {
 public:
  explicit BudgetShare(std::uint64_t bytes) : bytes_(bytes), held_(DecodeBudget().Take(bytes)) {}
  ~BudgetShare() {
    if (held_) {
      DecodeBudget().Give(bytes_);
    }
  }
  BudgetShare(const BudgetShare&) = delete;
  BudgetShare& operator=(const BudgetShare&) = delete;
  bool Held() const { return held_; }

 private:
  std::uint64_t bytes_;
  bool held_;
};

std::string SizeText(int width, int height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

int Luma(const std::uint8_t* pixel) {
  return (299 * pixel[0] + 587 * pixel[1] + 114 * pixel[2] + 500) / 1000;
}

bool Grey(const std::uint8_t* pixel) {
  const int most = std::max({pixel[0], pixel[1], pixel[2]});
  const int least = std::min({pixel[0], pixel[1], pixel[2]});
  return most - least <= kBandChroma;
}

// Whether the `count` pixels from `first`, `step` bytes apart, are of one
// grey near `level` (the band's level; -1 for the band's first line, which
// sets it).
bool BandLine(const std::uint8_t* first, int count, std::size_t step, int& level) {
  int least = 255;
  int most = 0;
  long sum = 0;
  for (int i = 0; i < count; ++i) {
    const std::uint8_t* pixel = first + step * static_cast<std::size_t>(i);
    if (!Grey(pixel)) {
      return false;
    }
    const int luma = Luma(pixel);
    least = std::min(least, luma);
    most = std::max(most, luma);
    sum += luma;
  }
  if (most - least > kBandSpread) {
    return false;
  }
  const int mean = static_cast<int>(sum / std::max(count, 1));
  if (level < 0) {
    if (mean > kBandBrightest) {
      return false;
    }
    level = mean;
  }
  return std::abs(mean - level) <= kBandSpread / 2;
}

// One difference per cell after each colour's mean is taken off.
struct Grid {
  int width = 0;
  int height = 0;
  std::vector<double> values;  // three per cell
};

Grid ToGrid(const Pixels& pixels, const Region& region, int width, int height) {
  Grid grid;
  grid.width = width;
  grid.height = height;
  grid.values.assign(static_cast<std::size_t>(width) * height * 3, 0.0);
  for (int y = 0; y < height; ++y) {
    const int y0 =
        region.top + static_cast<int>(static_cast<long long>(y) * region.height / height);
    const int y1 = std::max(y0 + 1, region.top + static_cast<int>(static_cast<long long>(y + 1) *
                                                                  region.height / height));
    for (int x = 0; x < width; ++x) {
      const int x0 =
          region.left + static_cast<int>(static_cast<long long>(x) * region.width / width);
      const int x1 = std::max(x0 + 1, region.left + static_cast<int>(static_cast<long long>(x + 1) *
                                                                     region.width / width));
      double sum[3] = {0, 0, 0};
      for (int sy = y0; sy < y1; ++sy) {
        const std::uint8_t* pixel =
            pixels.rgb.data() + (static_cast<std::size_t>(sy) * pixels.width + x0) * 3;
        for (int sx = x0; sx < x1; ++sx, pixel += 3) {
          sum[0] += pixel[0];
          sum[1] += pixel[1];
          sum[2] += pixel[2];
        }
      }
      const double area = static_cast<double>(y1 - y0) * (x1 - x0);
      double* cell = grid.values.data() + (static_cast<std::size_t>(y) * width + x) * 3;
      for (int c = 0; c < 3; ++c) {
        cell[c] = sum[c] / area;
      }
    }
  }
  // A thumbnail made a little lighter or darker than the image still shows
  // it: only the differences from each colour's mean are compared.
  for (int c = 0; c < 3; ++c) {
    double mean = 0;
    for (std::size_t i = static_cast<std::size_t>(c); i < grid.values.size(); i += 3) {
      mean += grid.values[i];
    }
    mean /= static_cast<double>(width) * height;
    for (std::size_t i = static_cast<std::size_t>(c); i < grid.values.size(); i += 3) {
      grid.values[i] -= mean;
    }
  }
  return grid;
}

// Why the pixels were not compared, as a trace.
Trace Unchecked(const ThumbnailPlace& place, const std::string& why) {
  return Trace{"thumbnail-unchecked", kWhere, place.at, why};
}

Difference Nearer(const Difference& a, const Difference& b) {
  return b.most < a.most ? b : a;
}

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

}  // namespace

std::optional<DecodePlan> PlanDecode(jpeg::ByteSource& source, int longSide, std::string& why) {
  std::optional<jpeg::FrameSize> size;
  std::uint8_t code = 0;
  std::vector<std::uint8_t> frame;
  const std::optional<std::uint64_t> scanAt = jpeg::WalkHeader(
      source, [&size](std::uint8_t segment) { return !size && jpeg::IsFrameCode(segment); },
      [&](const jpeg::HeaderSegment& segment) {
        size = jpeg::ReadFrameSize(segment.bytes);
        code = segment.code;
        frame.assign(segment.bytes.data, segment.bytes.data + segment.bytes.size);
      });
  // The frame: precision, height, width, the count of components, then
  // three bytes each: identifier, sampling factors, table.
  constexpr std::size_t kComponentsAt = 5;
  const std::size_t components = frame.size() > kComponentsAt ? frame[kComponentsAt] : 0;
  if (!size || !scanAt || components == 0 || frame.size() < kComponentsAt + 1 + components * 3) {
    why = "it has no frame and scan to decode";
    return std::nullopt;
  }
  DecodePlan plan;
  plan.width = size->width;
  plan.height = size->height;
  plan.denominator = ReducedScaleDenominator(
      static_cast<int>(std::min<std::uint32_t>(size->width, 65535)),
      static_cast<int>(std::min<std::uint32_t>(size->height, 65535)), longSide);
  const std::uint64_t scaledWidth = (plan.width + plan.denominator - 1) / plan.denominator;
  const std::uint64_t scaledHeight = (plan.height + plan.denominator - 1) / plan.denominator;
  if (scaledWidth * scaledHeight > kMostDecodedPixels) {
    why = "it is too large to decode here: " +
          SizeText(static_cast<int>(plan.width), static_cast<int>(plan.height));
    return std::nullopt;
  }
  std::uint64_t mostH = 1;
  std::uint64_t mostV = 1;
  for (std::size_t i = 0; i < components; ++i) {
    const std::uint8_t factors = frame[kComponentsAt + 2 + i * 3];
    mostH = std::max<std::uint64_t>(mostH, factors >> 4);
    mostV = std::max<std::uint64_t>(mostV, factors & 0x0F);
  }
  // libjpeg keeps every coefficient of the image when it decodes in several
  // scans: always for a progressive frame, and for a sequential one whose
  // first scan does not hold every component.
  const bool progressive = code == 0xC2 || code == 0xC6 || code == 0xCA || code == 0xCE;
  const jpeg::ByteSpan scanHeader = source.View(*scanAt + 4, 1);
  const std::uint64_t mcuColumns = (plan.width + 8 * mostH - 1) / (8 * mostH);
  const std::uint64_t mcuRows = (plan.height + 8 * mostV - 1) / (8 * mostV);
  for (std::size_t i = 0; i < components; ++i) {
    const std::uint8_t factors = frame[kComponentsAt + 2 + i * 3];
    plan.component_blocks.emplace_back(frame[kComponentsAt + 1 + i * 3],
                                       mcuColumns * (factors >> 4) * mcuRows * (factors & 0x0F));
  }
  if (progressive || scanHeader.size == 0 || scanHeader[0] < components) {
    for (const auto& component : plan.component_blocks) {
      // 64 coefficients of two bytes per block.
      plan.cost += component.second * 128;
    }
  }
  plan.first_scan_at = *scanAt;
  // The pixels, and the decoder's rows of a few blocks each beside them.
  plan.cost += scaledWidth * scaledHeight * 3 + std::uint64_t{plan.width} * 16 * 4 * components;
  return plan;
}

std::uint64_t ScanBlocks(jpeg::ByteSpan file, const DecodePlan& plan, std::uint64_t stopAbove) {
  std::uint64_t blocks = 0;
  std::size_t at = static_cast<std::size_t>(std::min<std::uint64_t>(plan.first_scan_at, file.size));
  while (blocks <= stopAbove && at + 1 < file.size && file[at] == 0xFF) {
    const std::uint8_t code = file[at + 1];
    // Fill bytes, and markers with no length.
    if (code == 0xFF) {
      ++at;
      continue;
    }
    if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) {
      at += 2;
      continue;
    }
    if (code == 0xD9 || at + 4 > file.size) {
      break;
    }
    const std::size_t length = std::size_t{file[at + 2]} << 8 | file[at + 3];
    if (length < 2 || length > file.size - at - 2) {
      break;
    }
    if (code != 0xDA) {
      // Tables and other segments between the scans.
      at += 2 + length;
      continue;
    }
    // A scan header: the count of its components, then two bytes each, the
    // first the component's identifier.
    const std::size_t count = length >= 3 ? file[at + 4] : 0;
    for (std::size_t i = 0; i < count && 3 + 2 * i < length; ++i) {
      const std::uint8_t id = file[at + 5 + 2 * i];
      for (const auto& component : plan.component_blocks) {
        if (component.first == id) {
          blocks += component.second;
          break;
        }
      }
    }
    // Its entropy-coded data runs to the next marker that is neither a
    // stuffed FF 00 nor a restart.
    at += 2 + length;
    for (;;) {
      const void* mark = std::memchr(file.data + at, 0xFF, file.size - at);
      if (mark == nullptr) {
        return blocks;
      }
      at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(mark) - file.data);
      if (at + 1 >= file.size) {
        return blocks;
      }
      const std::uint8_t next = file[at + 1];
      if (next != 0x00 && (next < 0xD0 || next > 0xD7)) {
        break;
      }
      at += 2;
    }
  }
  return blocks;
}

bool DecodeReduced(jpeg::ByteSpan file, const DecodePlan& plan, Pixels& out, std::string& why) {
  TurboJpegHandle decoder(tjInitDecompress());
  int width = 0;
  int height = 0;
  int subsampling = 0;
  int colourspace = 0;
  if (decoder.handle == nullptr ||
      tjDecompressHeader3(decoder.handle, file.data, static_cast<unsigned long>(file.size), &width,
                          &height, &subsampling, &colourspace) != 0) {
    why = std::string("its header cannot be read: ") +
          (decoder.handle != nullptr ? tjGetErrorStr2(decoder.handle) : "no decoder");
    return false;
  }
  // The decoder reads the same first frame; a size of its own would not be
  // what the plan was made for.
  if (static_cast<std::uint32_t>(width) != plan.width ||
      static_cast<std::uint32_t>(height) != plan.height) {
    why = "its frame is not the one its header walk finds";
    return false;
  }
  const tjscalingfactor factor{1, plan.denominator};
  out.width = TJSCALED(width, factor);
  out.height = TJSCALED(height, factor);
  out.rgb.assign(static_cast<std::size_t>(out.width) * out.height * 3, 0);
  // LIMITSCANS: a progressive file of thousands of scans is refused, not
  // decoded for minutes. STOPONWARNING: a truncated or damaged file would
  // show grey where its data ends, which no thumbnail shows; it is not
  // compared, and the decode stops at the damage.
  if (tjDecompress2(decoder.handle, file.data, static_cast<unsigned long>(file.size),
                    out.rgb.data(), out.width, 0, out.height, TJPF_RGB,
                    TJFLAG_FASTUPSAMPLE | TJFLAG_LIMITSCANS | TJFLAG_STOPONWARNING) != 0) {
    why = std::string("it cannot be decoded: ") + tjGetErrorStr2(decoder.handle);
    out = Pixels();
    return false;
  }
  return true;
}

Pixels Oriented(const Pixels& pixels, int orientation) {
  if (orientation < 2 || orientation > 8) {
    return pixels;
  }
  const int w = pixels.width;
  const int h = pixels.height;
  // 5 to 8 are turned a quarter: the sides trade places.
  const bool quarter = orientation >= 5;
  Pixels out;
  out.width = quarter ? h : w;
  out.height = quarter ? w : h;
  out.rgb.resize(pixels.rgb.size());
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      int sx = x;
      int sy = y;
      switch (orientation) {
        case 2:  // mirrored left to right
          sx = w - 1 - x;
          break;
        case 3:  // turned half way
          sx = w - 1 - x;
          sy = h - 1 - y;
          break;
        case 4:  // mirrored top to bottom
          sy = h - 1 - y;
          break;
        case 5:  // mirrored along the falling diagonal
          sx = y;
          sy = x;
          break;
        case 6:  // to be turned a quarter clockwise
          sx = y;
          sy = h - 1 - x;
          break;
        case 7:  // mirrored along the rising diagonal
          sx = w - 1 - y;
          sy = h - 1 - x;
          break;
        default:  // 8: to be turned a quarter anticlockwise
          sx = w - 1 - y;
          sy = x;
          break;
      }
      const std::uint8_t* from = pixels.rgb.data() + (static_cast<std::size_t>(sy) * w + sx) * 3;
      std::uint8_t* to = out.rgb.data() + (static_cast<std::size_t>(y) * out.width + x) * 3;
      to[0] = from[0];
      to[1] = from[1];
      to[2] = from[2];
    }
  }
  return out;
}

Region WithoutBands(const Pixels& thumbnail) {
  Region region{0, 0, thumbnail.width, thumbnail.height};
  if (thumbnail.width <= 0 || thumbnail.height <= 0) {
    return region;
  }
  const std::size_t row = static_cast<std::size_t>(thumbnail.width) * 3;
  const auto at = [&](int x, int y) {
    return thumbnail.rgb.data() + static_cast<std::size_t>(y) * row +
           static_cast<std::size_t>(x) * 3;
  };
  const int mostRows = static_cast<int>(thumbnail.height * kMostBandShare);
  const int mostColumns = static_cast<int>(thumbnail.width * kMostBandShare);
  int level = -1;
  int top = 0;
  while (top < mostRows && BandLine(at(0, top), thumbnail.width, 3, level)) {
    ++top;
  }
  level = -1;
  int bottom = 0;
  while (bottom < mostRows &&
         BandLine(at(0, thumbnail.height - 1 - bottom), thumbnail.width, 3, level)) {
    ++bottom;
  }
  const int rows = thumbnail.height - top - bottom;
  level = -1;
  int left = 0;
  while (left < mostColumns && BandLine(at(left, top), rows, row, level)) {
    ++left;
  }
  level = -1;
  int right = 0;
  while (right < mostColumns && BandLine(at(thumbnail.width - 1 - right, top), rows, row, level)) {
    ++right;
  }
  region.left = left;
  region.top = top;
  region.width = thumbnail.width - left - right;
  region.height = rows;
  return region;
}

Region CentredShape(int width, int height, int shapeWidth, int shapeHeight) {
  Region region{0, 0, width, height};
  if (width <= 0 || height <= 0 || shapeWidth <= 0 || shapeHeight <= 0) {
    return region;
  }
  // Wider than the picture: bands above and below; else beside it.
  const long long across = static_cast<long long>(shapeWidth) * height;
  const long long down = static_cast<long long>(shapeHeight) * width;
  if (across > down) {
    region.height = std::max(
        1, static_cast<int>((static_cast<long long>(width) * shapeHeight + shapeWidth / 2) /
                            shapeWidth));
    region.top = (height - region.height) / 2;
  } else if (across < down) {
    region.width = std::max(
        1, static_cast<int>((static_cast<long long>(height) * shapeWidth + shapeHeight / 2) /
                            shapeHeight));
    region.left = (width - region.width) / 2;
  }
  return region;
}

Difference Compare(const Pixels& thumbnail, const Region& region, const Pixels& image) {
  const int width = std::max(1, std::min({kGridCells, region.width, image.width}));
  const int height = std::max(1, std::min({kGridCells, region.height, image.height}));
  const Grid a = ToGrid(thumbnail, region, width, height);
  const Grid b = ToGrid(image, Region{0, 0, image.width, image.height}, width, height);
  std::vector<double> cells(static_cast<std::size_t>(width) * height);
  Difference difference;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    cells[i] = (std::abs(a.values[i * 3] - b.values[i * 3]) +
                std::abs(a.values[i * 3 + 1] - b.values[i * 3 + 1]) +
                std::abs(a.values[i * 3 + 2] - b.values[i * 3 + 2])) /
               3;
    difference.mean += cells[i];
  }
  difference.mean /= static_cast<double>(cells.size());
  const int windowWidth = std::max(1, width / kWindowShare);
  const int windowHeight = std::max(1, height / kWindowShare);
  for (int y = 0; y + windowHeight <= height; ++y) {
    for (int x = 0; x + windowWidth <= width; ++x) {
      double sum = 0;
      for (int wy = 0; wy < windowHeight; ++wy) {
        for (int wx = 0; wx < windowWidth; ++wx) {
          sum += cells[static_cast<std::size_t>(y + wy) * width + x + wx];
        }
      }
      difference.most = std::max(difference.most, sum / (windowWidth * windowHeight));
    }
  }
  return difference;
}

// Where a thumbnail may hold the image: without the bands found, or the
// whole thumbnail; and where bands were found that make up what the image's
// shape leaves, the image's shape (a pixel more or less, as makers round it)
// against either band or in the middle. A picture with an even
// dark edge of its own is then not taken for bands, a thumbnail whose bands
// are all on one side is still found, and a crop to another shape is not
// taken for a thumbnail's bands.
std::vector<Region> Candidates(const Pixels& thumbnail, const Pixels& image) {
  const Region bands = WithoutBands(thumbnail);
  std::vector<Region> regions = {bands, Region{0, 0, thumbnail.width, thumbnail.height}};
  const Region shape = CentredShape(thumbnail.width, thumbnail.height, image.width, image.height);
  const bool across = shape.width == thumbnail.width;
  const int whole = across ? thumbnail.height : thumbnail.width;
  const int left = whole - (across ? shape.height : shape.width);
  const int found = whole - (across ? bands.height : bands.width);
  // Bands darker than the picture's edge next to them look wider than they
  // are, and the compression's ringing narrower, by a few pixels.
  const int slack = std::max(2, whole / 25);
  if (left < 2 || found < left - slack) {
    return regions;
  }
  const int nearStart = across ? bands.top : bands.left;
  const int farEnd = whole - nearStart - (across ? bands.height : bands.width);
  for (int more = -1; more <= 1; ++more) {
    Region sized = shape;
    int& side = across ? sized.height : sized.width;
    side += more;
    if (side <= 0 || side > whole) {
      continue;
    }
    int& start = across ? sized.top : sized.left;
    // Bands that cover all the shape leaves may hide a dark edge of the
    // picture: it may then stand against either end.
    const int ends = found >= left ? 2 : 0;
    const int places[] = {nearStart, whole - farEnd - side, (whole - side) / 2, 0, whole - side};
    for (std::size_t i = 0; i < std::size(places) - 2 + ends; ++i) {
      start = std::max(0, std::min(places[i], whole - side));
      if (std::find(regions.begin(), regions.end(), sized) == regions.end()) {
        regions.push_back(sized);
      }
    }
  }
  return regions;
}

}  // namespace detail

std::optional<Trace> CompareThumbnail(jpeg::ByteSource& source, const ThumbnailPlace& place) {
  using namespace detail;
  if (place.length == 0) {
    return std::nullopt;
  }
  const std::uint64_t size = source.Size();
  if (size > kMostDecodedFileBytes) {
    return Unchecked(place,
                     "the file is too large to decode here: " + std::to_string(size) + " bytes");
  }
  if (place.at > size || place.length > size - place.at) {
    return Unchecked(place, "the thumbnail lies outside the file");
  }
  try {
    // The thumbnail's bytes are its EXIF segment's, 64 KiB at most, kept
    // apart: the source's next view may take the place of this one.
    const jpeg::ByteSpan thumbnailView = source.View(place.at, place.length);
    const std::vector<std::uint8_t> thumbnailBytes(thumbnailView.data,
                                                   thumbnailView.data + thumbnailView.size);
    jpeg::MemoryByteSource thumbnailSource(
        jpeg::ByteSpan(thumbnailBytes.data(), thumbnailBytes.size()));
    std::string why;
    const std::optional<DecodePlan> thumbnailPlan =
        PlanDecode(thumbnailSource, kThumbnailSide, why);
    if (!thumbnailPlan) {
      return Unchecked(place, "the thumbnail is not compared: " + why);
    }
    const std::optional<DecodePlan> imagePlan = PlanDecode(source, kImageSide, why);
    if (!imagePlan) {
      return Unchecked(place, "the image is not compared: " + why);
    }
    // Taken at once for the file's bytes and both decodes, so that no
    // thread waits for more while it holds a part.
    const std::uint64_t cost = size + thumbnailPlan->cost + imagePlan->cost;
    const BudgetShare share(cost);
    if (!share.Held()) {
      return Unchecked(place, "the image is not compared: it would take " +
                                  std::to_string(cost >> 20) + " MiB to decode");
    }
    Pixels thumbnail;
    if (!DecodeReduced(jpeg::ByteSpan(thumbnailBytes.data(), thumbnailBytes.size()), *thumbnailPlan,
                       thumbnail, why)) {
      return Unchecked(place, "the thumbnail is not compared: " + why);
    }
    const jpeg::ByteSpan file = source.View(0, static_cast<std::size_t>(size));
    // Every scan is a pass over the blocks it covers, so a few hundred scans
    // over a large picture take as long as thousands of pictures would.
    if (file.size == size &&
        ScanBlocks(file, *imagePlan, jpeg::kMostScanBlocks) > jpeg::kMostScanBlocks) {
      return Unchecked(place, "the image is not compared: its scans cover more than " +
                                  std::to_string(jpeg::kMostScanBlocks / 1000000) +
                                  " million blocks, too many to decode here");
    }
    Pixels image;
    if (file.size != size || !DecodeReduced(file, *imagePlan, image, why)) {
      return Unchecked(place, "the image is not compared: " + why);
    }
    thumbnail = Oriented(thumbnail, place.orientation);
    image = Oriented(image, place.orientation);
    // A thumbnail shows the image when any of the places it may hold it in
    // does.
    const std::vector<Region> regions = Candidates(thumbnail, image);
    Difference best = Compare(thumbnail, regions[0], image);
    for (const Region& region : regions) {
      best = Nearer(best, Compare(thumbnail, region, image));
    }
    // A camera may place the picture a pixel off where the bands end, which
    // shows at its sharp edges: before it is called a mismatch, each region
    // is tried a pixel to every side.
    for (int dy = -1; dy <= 1 && best.most > kMismatchThreshold; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        for (Region region : regions) {
          region.left += dx;
          region.top += dy;
          if ((dx != 0 || dy != 0) && region.left >= 0 && region.top >= 0 &&
              region.left + region.width <= thumbnail.width &&
              region.top + region.height <= thumbnail.height) {
            best = Nearer(best, Compare(thumbnail, region, image));
          }
        }
      }
    }
    if (best.most <= kMismatchThreshold) {
      return std::nullopt;
    }
    return Trace{"thumbnail-mismatch", kWhere, place.at,
                 "differs from the image by " + Number(best.most) +
                     " of 255 where it differs most, " + Number(best.mean) +
                     " on average (more than " + Number(kMismatchThreshold) + " is a mismatch)"};
  } catch (const std::bad_alloc&) {
    return Unchecked(place, "there is not enough memory to decode the pixels");
  }
}

}  // namespace traces
