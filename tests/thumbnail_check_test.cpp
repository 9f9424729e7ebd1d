// The look at the pixels: whether a file's EXIF thumbnail shows its image.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "jpeg/ByteSource.h"
#include "jpeg/FrameHeader.h"
#include "jpeg/HeaderWalk.h"
#include "scan/FileScan.h"
#include "traces/Assessment.h"
#include "traces/ThumbnailCheck.h"
#include "traces/Traces.h"
#include "traces/TurboJpeg.h"

namespace {

using jpeg::Bytes;
using jpeg::ByteSpan;
using jpeg::HeaderSegment;
using jpeg::IsFrameCode;
using jpeg::MemoryByteSource;
using jpeg::WalkHeader;
using testing_support::Fixture;
using testing_support::ReadAll;
using traces::AssessmentClass;
using traces::CompareThumbnail;
using traces::ReadTraces;
using traces::ThumbnailPlace;
using traces::Trace;
using traces::detail::Pixels;
using traces::detail::Region;

// Made by tests/edited/make_thumbnails.sh with ImageMagick, jpegtran and
// exiftool.
std::string Made(const std::string& name) {
  return std::string(TESSAROLL_THUMBNAILS_DIR) + "/" + name;
}

// A picture whose every pixel differs from the others: its red and green are
// its column and row, so that where a pixel went can be read off it.
Pixels Numbered(int width, int height) {
  Pixels pixels;
  pixels.width = width;
  pixels.height = height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      pixels.rgb.push_back(static_cast<std::uint8_t>(x));
      pixels.rgb.push_back(static_cast<std::uint8_t>(y));
      pixels.rgb.push_back(0);
    }
  }
  return pixels;
}

// Where the pixel at (x, y) of the picture came from, as (column, row).
std::pair<int, int> Source(const Pixels& pixels, int x, int y) {
  const std::uint8_t* pixel =
      pixels.rgb.data() + (static_cast<std::size_t>(y) * pixels.width + x) * 3;
  return {pixel[0], pixel[1]};
}

// A busy picture of `width` x `height`: a pattern with edges in both
// directions and no even rows or columns.
Pixels Busy(int width, int height) {
  Pixels pixels;
  pixels.width = width;
  pixels.height = height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      pixels.rgb.push_back(static_cast<std::uint8_t>((x * 7 + y * 3) % 200 + 40));
      pixels.rgb.push_back(static_cast<std::uint8_t>(((x / 9) % 2) * 150 + 50));
      pixels.rgb.push_back(static_cast<std::uint8_t>(((y / 7) % 2) * 120 + 60));
    }
  }
  return pixels;
}

// `inner` placed in a `width` x `height` picture of one colour.
Pixels Framed(const Pixels& inner, int width, int height, int left, int top, std::uint8_t r,
              std::uint8_t g, std::uint8_t b) {
  Pixels pixels;
  pixels.width = width;
  pixels.height = height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool inside = x >= left && x < left + inner.width && y >= top && y < top + inner.height;
      if (inside) {
        const std::uint8_t* pixel =
            inner.rgb.data() + (static_cast<std::size_t>(y - top) * inner.width + x - left) * 3;
        pixels.rgb.insert(pixels.rgb.end(), pixel, pixel + 3);
      } else {
        pixels.rgb.insert(pixels.rgb.end(), {r, g, b});
      }
    }
  }
  return pixels;
}

// The picture reduced by the mean of each box, as a thumbnail is made.
Pixels Scaled(const Pixels& pixels, int width, int height) {
  Pixels out;
  out.width = width;
  out.height = height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int x0 = x * pixels.width / width;
      const int x1 = std::max(x0 + 1, (x + 1) * pixels.width / width);
      const int y0 = y * pixels.height / height;
      const int y1 = std::max(y0 + 1, (y + 1) * pixels.height / height);
      for (int c = 0; c < 3; ++c) {
        int sum = 0;
        for (int sy = y0; sy < y1; ++sy) {
          for (int sx = x0; sx < x1; ++sx) {
            sum += pixels.rgb[(static_cast<std::size_t>(sy) * pixels.width + sx) * 3 + c];
          }
        }
        out.rgb.push_back(static_cast<std::uint8_t>(sum / ((x1 - x0) * (y1 - y0))));
      }
    }
  }
  return out;
}

// ------------------------------------------------------------ orientation

TEST(Orientation, EachOfTheEightShowsThePictureAsExifSays) {
  // A 3 x 2 picture shown: its size, and where its top-left and top-right
  // pixels came from.
  struct Row {
    int orientation;
    int width;
    int height;
    std::pair<int, int> topLeft;
    std::pair<int, int> topRight;
  };
  const Pixels pixels = Numbered(3, 2);
  for (const Row& row :
       {Row{1, 3, 2, {0, 0}, {2, 0}}, Row{2, 3, 2, {2, 0}, {0, 0}}, Row{3, 3, 2, {2, 1}, {0, 1}},
        Row{4, 3, 2, {0, 1}, {2, 1}}, Row{5, 2, 3, {0, 0}, {0, 1}}, Row{6, 2, 3, {0, 1}, {0, 0}},
        Row{7, 2, 3, {2, 1}, {2, 0}}, Row{8, 2, 3, {2, 0}, {2, 1}}, Row{0, 3, 2, {0, 0}, {2, 0}},
        Row{9, 3, 2, {0, 0}, {2, 0}}}) {
    SCOPED_TRACE(row.orientation);
    const Pixels shown = traces::detail::Oriented(pixels, row.orientation);
    ASSERT_EQ(shown.width, row.width);
    ASSERT_EQ(shown.height, row.height);
    EXPECT_EQ(Source(shown, 0, 0), row.topLeft);
    EXPECT_EQ(Source(shown, shown.width - 1, 0), row.topRight);
    // Every pixel is still there once.
    std::vector<std::pair<int, int>> seen;
    for (int y = 0; y < shown.height; ++y) {
      for (int x = 0; x < shown.width; ++x) {
        seen.push_back(Source(shown, x, y));
      }
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
  }
}

// ------------------------------------------------------------ scale

// The --deep check and tessaroll-report's thumbnails both decode at this
// scale: too small a one would leave the grid or the thumbnail short of
// pixels, too large a one decodes more than either needs.
TEST(Scale, TheLargestReductionThatStillReachesTheSideAsked) {
  struct Row {
    const char* name;
    int width;
    int height;
    int longSide;
    int expected;
  };
  for (const Row& row : {Row{"a camera's picture", 4000, 3000, 160, 8},
                         Row{"1/8 falls short, 1/4 reaches", 1000, 750, 160, 4},
                         Row{"standing: the long side counts", 750, 1000, 160, 4},
                         Row{"1/2 reaches the side exactly", 320, 100, 160, 2},
                         Row{"1/2 falls one short", 318, 100, 160, 1},
                         Row{"a scaled side rounds up", 1273, 10, 160, 8},
                         Row{"smaller than the side", 120, 90, 160, 1},
                         Row{"never beyond 1/8", 65535, 65535, 160, 8},
                         Row{"a report's thumbnail side", 1500, 1000, 200, 4}}) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(traces::ReducedScaleDenominator(row.width, row.height, row.longSide), row.expected);
  }
}

// ------------------------------------------------------------ bands

TEST(Bands, TheShapeOfThePictureInTheMiddleOfTheThumbnail) {
  struct Row {
    const char* name;
    int shapeWidth;
    int shapeHeight;
    Region expected;
  };
  for (const Row& row : {Row{"3:2 in 4:3", 3000, 2000, {0, 6, 160, 107}},
                         Row{"16:9 in 4:3", 1920, 1080, {0, 15, 160, 90}},
                         Row{"square", 900, 900, {20, 0, 120, 120}},
                         Row{"2:3 standing", 2000, 3000, {40, 0, 80, 120}},
                         Row{"the same shape", 640, 480, {0, 0, 160, 120}},
                         Row{"no shape", 0, 480, {0, 0, 160, 120}}}) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(traces::detail::CentredShape(160, 120, row.shapeWidth, row.shapeHeight),
              row.expected);
  }
}

TEST(Bands, OnlyEvenBlackOrGreyEdgesAreBands) {
  const Pixels picture = Busy(160, 106);
  struct Row {
    const char* name;
    Pixels thumbnail;
    Region expected;
  };
  const Pixels tall = Busy(80, 120);
  for (const Row& row : {
           Row{"black above and below", Framed(picture, 160, 120, 0, 7, 0, 0, 0), {0, 7, 160, 106}},
           Row{"grey above and below",
               Framed(picture, 160, 120, 0, 7, 128, 128, 128),
               {0, 7, 160, 106}},
           Row{"all below", Framed(picture, 160, 120, 0, 0, 10, 10, 10), {0, 0, 160, 106}},
           Row{"black beside", Framed(tall, 160, 120, 40, 0, 0, 0, 0), {40, 0, 80, 120}},
           // A white margin belongs to the picture, and so does an even blue.
           Row{"white is the picture",
               Framed(picture, 160, 120, 0, 7, 255, 255, 255),
               {0, 0, 160, 120}},
           Row{"blue is the picture",
               Framed(picture, 160, 120, 0, 7, 20, 40, 220),
               {0, 0, 160, 120}},
           Row{"no bands", picture, {0, 0, 160, 106}},
           // Never more than a camera would add: the rest of an even picture
           // stays.
           Row{"all black", Framed(Pixels(), 160, 120, 0, 0, 0, 0, 0), {48, 36, 64, 48}},
       }) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(traces::detail::WithoutBands(row.thumbnail), row.expected);
  }
}

TEST(Bands, TheImagesShapeIsTriedOnlyWhereBandsLeaveRoomForIt) {
  const Pixels image = Busy(300, 200);
  const auto holds = [](const std::vector<Region>& regions, const Region& region) {
    return std::find(regions.begin(), regions.end(), region) != regions.end();
  };
  // Letter-boxed as cameras do it: the image's shape in the middle is tried.
  const Pixels boxed = Framed(Scaled(image, 160, 107), 160, 120, 0, 6, 0, 0, 0);
  EXPECT_TRUE(holds(traces::detail::Candidates(boxed, image), Region{0, 6, 160, 107}));
  // A thumbnail without bands of a picture cropped to another shape: the
  // middle of the thumbnail in the crop's shape would hide the crop, so it is
  // not tried; only the thumbnail itself is.
  const Pixels full = Scaled(image, 160, 120);
  const std::vector<Region> regions = traces::detail::Candidates(full, Busy(200, 200));
  EXPECT_EQ(regions.size(), 2u);
  EXPECT_TRUE(holds(regions, Region{0, 0, 160, 120}));
  EXPECT_FALSE(holds(regions, Region{20, 0, 120, 120}));
}

// ------------------------------------------------------------ comparison

TEST(Comparison, TheSamePictureAgreesAndAPaintedPartDoesNot) {
  const Pixels image = Busy(480, 320);
  const Pixels thumbnail = Scaled(image, 160, 107);
  const Region whole{0, 0, 160, 107};
  const traces::detail::Difference same = traces::detail::Compare(thumbnail, whole, image);
  EXPECT_LT(same.most, traces::detail::kMismatchThreshold);
  // Lighter all over: the same picture still.
  Pixels lighter = thumbnail;
  for (std::uint8_t& value : lighter.rgb) {
    value = static_cast<std::uint8_t>(std::min(255, value + 12));
  }
  EXPECT_LT(traces::detail::Compare(lighter, whole, image).most, same.most + 1);
  // A fifth of each side painted red in the image only.
  Pixels painted = image;
  for (int y = 160; y < 224; ++y) {
    for (int x = 240; x < 336; ++x) {
      std::uint8_t* pixel = painted.rgb.data() + (static_cast<std::size_t>(y) * 480 + x) * 3;
      pixel[0] = 200;
      pixel[1] = 30;
      pixel[2] = 20;
    }
  }
  const traces::detail::Difference differs = traces::detail::Compare(thumbnail, whole, painted);
  EXPECT_GT(differs.most, traces::detail::kMismatchThreshold);
  // Most of the picture is the same: the local measure tells it, the mean
  // alone would not.
  EXPECT_LT(differs.mean, traces::detail::kMismatchThreshold);
}

// ------------------------------------------------------------ files

std::optional<Trace> PixelTrace(const Bytes& bytes) {
  MemoryByteSource source(ByteSpan(bytes.data(), bytes.size()));
  ThumbnailPlace place;
  ReadTraces(source, &place);
  return CompareThumbnail(source, place);
}

// Where the bytes of the image's frame header (not the thumbnail's) begin.
std::uint64_t FrameAt(const Bytes& bytes) {
  MemoryByteSource source(ByteSpan(bytes.data(), bytes.size()));
  std::uint64_t frameAt = 0;
  WalkHeader(
      source, [&frameAt](std::uint8_t code) { return frameAt == 0 && IsFrameCode(code); },
      [&frameAt](const HeaderSegment& segment) { frameAt = segment.offset; });
  EXPECT_NE(frameAt, 0u);
  return frameAt;
}

// The file's bytes with its image's frame said to be `width` x `height`.
Bytes WithFrame(Bytes bytes, std::uint16_t width, std::uint16_t height) {
  const std::uint64_t frameAt = FrameAt(bytes);
  bytes[frameAt + 1] = static_cast<std::uint8_t>(height >> 8);
  bytes[frameAt + 2] = static_cast<std::uint8_t>(height & 0xFF);
  bytes[frameAt + 3] = static_cast<std::uint8_t>(width >> 8);
  bytes[frameAt + 4] = static_cast<std::uint8_t>(width & 0xFF);
  return bytes;
}

// The file cut before its image's frame header: its marker and length stand
// four bytes before the header's bytes.
Bytes BeforeFrame(const Bytes& bytes) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(FrameAt(bytes) - 4));
}

// Where the first scan's header (its FF DA) begins, and where the scan's
// data ends: at the next marker that is neither a stuffed FF 00 nor a
// restart.
std::pair<std::size_t, std::size_t> FirstScan(const Bytes& bytes) {
  std::size_t at = FrameAt(bytes);
  while (!(bytes[at] == 0xFF && bytes[at + 1] == 0xDA)) {
    ++at;
  }
  std::size_t end = at + 2 + (bytes[at + 2] << 8 | bytes[at + 3]);
  while (!(bytes[end] == 0xFF && bytes[end + 1] != 0x00 &&
           (bytes[end + 1] < 0xD0 || bytes[end + 1] > 0xD7))) {
    ++end;
  }
  return {at, end};
}

// The file with its first scan given `copies` times and then its end of
// image: a scan bomb of the file's own scan.
Bytes RepeatedFirstScan(const Bytes& bytes, int copies) {
  const auto [at, end] = FirstScan(bytes);
  Bytes out(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  for (int i = 0; i < copies; ++i) {
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
               bytes.begin() + static_cast<std::ptrdiff_t>(end));
  }
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

traces::detail::DecodePlan Plan(const Bytes& bytes) {
  MemoryByteSource source(ByteSpan(bytes.data(), bytes.size()));
  std::string why;
  const std::optional<traces::detail::DecodePlan> plan =
      traces::detail::PlanDecode(source, 160, why);
  EXPECT_TRUE(plan) << why;
  return plan.value_or(traces::detail::DecodePlan{});
}

// What a decoder passes over: each scan counts the blocks of the components
// it names, once, however its data is coded.
TEST(PixelFiles, ScansCountTheBlocksTheyCover) {
  const Bytes scene = ReadAll(Made("scene.jpg"));
  const Bytes progressive = ReadAll(Made("progressive.jpg"));
  const Bytes restarts =
      ReadAll(std::string(TESSAROLL_PREVIEWS_DIR) + "/restart-every-5-blocks.jpg");
  const Bytes bomb = ReadAll(std::string(TESSAROLL_HOSTILE_DIR) + "/thousands-of-scans.jpg");
  const traces::detail::DecodePlan scenePlan = Plan(scene);
  ASSERT_EQ(scenePlan.component_blocks.size(), 3u);
  const std::uint64_t y = scenePlan.component_blocks[0].second;
  const std::uint64_t cb = scenePlan.component_blocks[1].second;
  const std::uint64_t cr = scenePlan.component_blocks[2].second;
  std::uint64_t restartBlocks = 0;
  for (const auto& component : Plan(restarts).component_blocks) {
    restartBlocks += component.second;
  }
  const struct {
    const char* what;
    Bytes bytes;
    std::uint64_t stopAbove;
    std::uint64_t blocks;
  } rows[] = {
      {"one scan of every component", scene, ~std::uint64_t{0}, y + cb + cr},
      // jpegtran's progression: the DC of all three twice, then four scans
      // of Y's AC and two each of Cb's and Cr's.
      {"progressive", progressive, ~std::uint64_t{0}, 6 * y + 4 * cb + 4 * cr},
      {"restart markers in the scan", restarts, ~std::uint64_t{0}, restartBlocks},
      {"its first scan three times", RepeatedFirstScan(scene, 3), ~std::uint64_t{0},
       3 * (y + cb + cr)},
      {"3,000 scans of 1,024 blocks", bomb, ~std::uint64_t{0}, 3000 * 1024},
      {"counted only until past the bound", bomb, 5000, 5 * 1024},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(traces::detail::ScanBlocks(ByteSpan(row.bytes.data(), row.bytes.size()),
                                         Plan(row.bytes), row.stopAbove),
              row.blocks);
  }
  Bytes cut = RepeatedFirstScan(scene, 3);
  cut.resize(FirstScan(scene).second + 20);
  EXPECT_EQ(
      traces::detail::ScanBlocks(ByteSpan(cut.data(), cut.size()), Plan(cut), ~std::uint64_t{0}),
      2 * (y + cb + cr));
}

TEST(PixelFiles, WhatCannotBeDecodedIsSaidAndNothingElse) {
  struct Row {
    const char* name;
    Bytes bytes;
    std::string text;  // the start of the trace's text
  };
  const Bytes scene = ReadAll(Made("scene.jpg"));
  const Bytes progressive = ReadAll(Made("progressive.jpg"));
  for (const Row& row : {
           Row{"cut short in the scan", ReadAll(Made("truncated.jpg")),
               "the image is not compared: it cannot be decoded"},
           Row{"a stand-in thumbnail of 28 bytes", ReadAll(Fixture("GPS.jpg")),
               "the thumbnail is not compared: it has no frame and scan"},
           // Said to be 65000 x 65000: even at 1/8 too many pixels to make.
           Row{"huge declared", WithFrame(scene, 65000, 65000),
               "the image is not compared: it is too large to decode here: 65000 x 65000"},
           // Progressive at 16000 x 16000: 1.5 GB of coefficients.
           Row{"huge progressive", WithFrame(progressive, 16000, 16000),
               "the image is not compared: it would take"},
           // Large enough to decode, but its data are a smaller picture's.
           Row{"larger than its data", WithFrame(scene, 12000, 8000),
               "the image is not compared: it cannot be decoded"},
           Row{"no frame where the image should be", BeforeFrame(scene),
               "the image is not compared: it has no frame and scan"},
           // Its first scan 400 times over 4000 x 4000: as many passes over
           // its 375,000 blocks, 150 million blocks in all, within TurboJPEG's
           // 500 scans and the budget of memory.
           Row{"a scan bomb over many blocks",
               WithFrame(RepeatedFirstScan(progressive, 400), 4000, 4000),
               "the image is not compared: its scans cover more than 134 million blocks"},
       }) {
    SCOPED_TRACE(row.name);
    const std::optional<Trace> trace = PixelTrace(row.bytes);
    ASSERT_TRUE(trace);
    EXPECT_EQ(trace->kind, "thumbnail-unchecked");
    EXPECT_EQ(trace->where, "EXIF thumbnail and image");
    EXPECT_EQ(trace->text.substr(0, row.text.size()), row.text) << trace->text;
  }
}

TEST(PixelFiles, AThumbnailOutsideTheFileIsSaidSo) {
  const Bytes scene = ReadAll(Made("scene.jpg"));
  MemoryByteSource source(ByteSpan(scene.data(), scene.size()));
  for (const ThumbnailPlace& place :
       {ThumbnailPlace{scene.size() - 10, 100, 1}, ThumbnailPlace{scene.size() + 1, 1, 1},
        ThumbnailPlace{~std::uint64_t{0}, 2, 1}}) {
    const std::optional<Trace> trace = CompareThumbnail(source, place);
    ASSERT_TRUE(trace);
    EXPECT_EQ(trace->text, "the thumbnail lies outside the file");
  }
  EXPECT_FALSE(CompareThumbnail(source, ThumbnailPlace{}));
}

TEST(PixelFiles, EditsWithTheirExifKeptAreTold) {
  struct Row {
    const char* name;
    bool mismatch;
    std::optional<AssessmentClass> assessed;  // nothing: not checked here
  };
  for (const Row& row : {
           Row{"scene.jpg", false, AssessmentClass::kNoEvidence},
           Row{"portrait.jpg", false, AssessmentClass::kNoEvidence},
           Row{"wide.jpg", false, AssessmentClass::kNoEvidence},
           Row{"sideways.jpg", false, AssessmentClass::kNoEvidence},
           Row{"progressive.jpg", false, AssessmentClass::kNoEvidence},
           // Their EXIF says the size before the test images were shrunk.
           Row{"nikon.jpg", false, std::nullopt},
           Row{"gps.jpg", false, std::nullopt},
           Row{"resaved.jpg", false, AssessmentClass::kLikelyEdited},
           Row{"cropped.jpg", true, AssessmentClass::kEdited},
           Row{"cropped-side.jpg", true, AssessmentClass::kEdited},
           Row{"painted.jpg", true, AssessmentClass::kEdited},
       }) {
    SCOPED_TRACE(row.name);
    scan::ScanWants wants;
    wants.traces = true;
    wants.deep = true;
    const scan::FileResult result =
        scan::ScanFile(scan::ScanTarget{Made(row.name), ""}, scan::ScanContext("Photoshop", wants));
    ASSERT_TRUE(result.Readable()) << result.error;
    ASSERT_TRUE(result.assessment);
    const auto mismatch =
        std::find_if(result.traces.begin(), result.traces.end(),
                     [](const Trace& trace) { return trace.kind == "thumbnail-mismatch"; });
    EXPECT_EQ(mismatch != result.traces.end(), row.mismatch);
    for (const Trace& trace : result.traces) {
      EXPECT_NE(trace.kind, "thumbnail-unchecked") << trace.text;
    }
    if (row.assessed) {
      EXPECT_EQ(result.assessment->assessed, *row.assessed);
    }
    if (mismatch != result.traces.end()) {
      // The reason of the class, with the measure in its text, after the
      // thumbnail's own trace.
      EXPECT_NE(std::find(result.assessment->reasons.begin(), result.assessment->reasons.end(),
                          *mismatch),
                result.assessment->reasons.end());
      EXPECT_NE(mismatch->text.find(" of 255 where it differs most"), std::string::npos);
      ASSERT_NE(mismatch, result.traces.begin());
      EXPECT_EQ(std::prev(mismatch)->kind, "thumbnail");
      EXPECT_EQ(std::prev(mismatch)->offset, mismatch->offset);
    }
    // Without the look at the pixels, nothing tells these edits.
    wants.deep = false;
    const scan::FileResult header =
        scan::ScanFile(scan::ScanTarget{Made(row.name), ""}, scan::ScanContext("Photoshop", wants));
    for (const Trace& trace : header.traces) {
      EXPECT_EQ(trace.kind.rfind("thumbnail-", 0), std::string::npos) << trace.kind;
    }
  }
}

}  // namespace
