#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "jpeg/ByteSource.h"
#include "jpeg/Bytes.h"
#include "traces/Traces.h"

namespace traces {

// Where a file's EXIF thumbnail lies, as the header walk finds it, and how
// the file says its pictures are to be turned for showing.
struct ThumbnailPlace {
  std::uint64_t at = 0;    // the file offset of the thumbnail's first byte
  std::size_t length = 0;  // 0 when the file has none
  int orientation = 1;     // IFD0's Orientation, 1 to 8
};

// The thumbnail's place and the Orientation of a file's first EXIF block, as
// ReadTraces finds them, for what shows a file's pictures without its traces:
// the same block, the same rules, the thumbnail wholly inside its segment.
// The Orientation stands whether or not there is a thumbnail. Reads only the
// header's APP1 segments; only the source's own read failure is thrown.
ThumbnailPlace FindThumbnail(jpeg::ByteSource& source);

// Whether the EXIF thumbnail shows the picture the file holds: both are
// decoded at a reduced scale (never a full decode of a large image), turned
// alike, the thumbnail's letter-box bands taken off, both brought to one grid
// and compared. Gives a `thumbnail-mismatch` trace when they differ beyond
// the threshold, a `thumbnail-unchecked` trace when the pixels cannot be
// decoded within the limits (broken, truncated, too large, no memory), and
// nothing when they agree or there is no thumbnail. Reads the whole file;
// only the source's own read failure is thrown.
std::optional<Trace> CompareThumbnail(jpeg::ByteSource& source, const ThumbnailPlace& place);

namespace detail {

// The most different part of the grid may differ by this much (grey levels
// of 255, averaged over its cells and colours) in a thumbnail that shows the
// image; README says how it was chosen.
inline constexpr double kMismatchThreshold = 18.0;

// A file larger than this is not decoded: the decoder takes it whole in
// memory.
inline constexpr std::uint64_t kMostDecodedFileBytes = std::uint64_t{256} << 20;
// What the decodes under way may hold at once, the files' bytes included;
// a decode that would pass it waits for others to end, and one that needs
// more alone is not made.
inline constexpr std::uint64_t kDecodeBudget = std::uint64_t{640} << 20;
// The most pixels a reduced decode may give: 256 megapixels at 1/8.
inline constexpr std::uint64_t kMostDecodedPixels = std::uint64_t{4} << 20;

// An RGB picture, three bytes a pixel, rows top down.
struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
};

// How a picture is to be decoded, from its header alone: its size, the scale
// 1/`denominator` (the smallest of the decoder's, N up to 8, whose long side
// still reaches the side asked for), and what the decode holds at most: its
// coefficients when it is decoded in several scans (progressive, or a first
// scan without every component), and the pixels.
struct DecodePlan {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int denominator = 1;
  std::uint64_t cost = 0;
  // Where the first scan's header begins (its FF DA), and the blocks of each
  // component of the frame by its identifier, for ScanBlocks.
  std::uint64_t first_scan_at = 0;
  std::vector<std::pair<std::uint8_t, std::uint64_t>> component_blocks;
};
// Nothing, with the reason in `why`, when the header has no frame and scan
// the decoder could start on, or the reduced picture would be too large.
std::optional<DecodePlan> PlanDecode(jpeg::ByteSource& source, int longSide, std::string& why);

// The blocks that the scans of `file`, as `plan` found its frame, cover
// together, each scan counting the blocks of the components it names, up to
// the first count past `stopAbove`: what a decoder passes over, whatever the
// scans hold. Reads only `file`; a scan cut short ends the count there.
std::uint64_t ScanBlocks(jpeg::ByteSpan file, const DecodePlan& plan, std::uint64_t stopAbove);

// Decodes `file` as `plan` says. False with the reason in `why` when it
// cannot: broken, truncated or damaged data stops it.
bool DecodeReduced(jpeg::ByteSpan file, const DecodePlan& plan, Pixels& out, std::string& why);

// The picture as EXIF Orientation `orientation` says it is shown.
Pixels Oriented(const Pixels& pixels, int orientation);

// A rectangle of a picture, in pixels.
struct Region {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Region& other) const {
    return left == other.left && top == other.top && width == other.width && height == other.height;
  }
};

// The thumbnail without the even black or grey bands along its edges that
// cameras add to fit a picture of another shape into 160 x 120.
Region WithoutBands(const Pixels& thumbnail);

// The middle of a `width` x `height` picture that has the shape
// `shapeWidth` : `shapeHeight`, as a letter box holds it.
Region CentredShape(int width, int height, int shapeWidth, int shapeHeight);

// The places in the thumbnail that may hold the image: the thumbnail
// without its bands, the image's shape at each place bands would leave it,
// and the whole thumbnail.
std::vector<Region> Candidates(const Pixels& thumbnail, const Pixels& image);

// How far `region` of the thumbnail lies from the whole image, both brought
// to a grid of at most 32 x 32 cells and each colour's mean taken off: the
// mean difference of the most different eighth of the grid (a window of an
// eighth of its width and height) and over the whole grid, in grey levels.
struct Difference {
  double most = 0;
  double mean = 0;
};
Difference Compare(const Pixels& thumbnail, const Region& region, const Pixels& image);

}  // namespace detail

}  // namespace traces
