// The traces of a file's structure: its frame's size against EXIF's, its
// quantization tables, the order of its first segments, its EXIF thumbnail
// and the bytes after its end of image; over crafted files for each reader's
// edge cases and over files made with common tools.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "jpeg/ByteSource.h"
#include "jpeg/FrameHeader.h"
#include "traces/Traces.h"

namespace {

using jpeg::Bytes;
using jpeg::ByteSource;
using jpeg::ByteSpan;
using jpeg::EstimateQuality;
using jpeg::MemoryByteSource;
using jpeg::QuantizationTable;
using testing_support::Join;
using testing_support::ReadAll;
using testing_support::Text;
using traces::kTrailerLook;
using traces::ReadTraces;
using traces::Trace;

Bytes Be16(std::uint16_t v) {
  return {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}
Bytes Le16(std::uint16_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
}
Bytes Le32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}
Bytes Segment(std::uint8_t code, const Bytes& bytes) {
  return Join({Bytes{0xFF, code}, Be16(static_cast<std::uint16_t>(bytes.size() + 2)), bytes});
}

Bytes CutShort(Bytes bytes) {
  bytes.pop_back();
  return bytes;
}

const Bytes kSoi = {0xFF, 0xD8};
const Bytes kEoi = {0xFF, 0xD9};

Bytes Frame(std::uint16_t width, std::uint16_t height) {
  return Segment(0xC0, Join({Bytes{8}, Be16(height), Be16(width), Bytes{1, 1, 0x11, 0}}));
}
// A start of scan and a little entropy-coded data, with a stuffed FF 00.
const Bytes kScan = Join({Segment(0xDA, Bytes{1, 1, 0, 0, 63, 0}), Bytes{0x12, 0xFF, 0x00, 0x34}});

// A DQT segment of one table in `slot`, every value `value`, 8 or 16 bits.
Bytes Table(std::uint8_t slot, bool wide, std::uint16_t value) {
  Bytes bytes = {static_cast<std::uint8_t>((wide ? 0x10 : 0x00) | slot)};
  for (int i = 0; i < 64; ++i) {
    const Bytes one = wide ? Be16(value) : Bytes{static_cast<std::uint8_t>(value)};
    bytes.insert(bytes.end(), one.begin(), one.end());
  }
  return bytes;
}

// The bytes of an APP1 EXIF segment, little-endian: IFD0 with Make and the
// EXIF IFD's link, then the EXIF IFD with PixelXDimension (LONG) and
// PixelYDimension (SHORT), then IFD1 with the thumbnail at `thumbnailAt` of
// `thumbnailLength` bytes, which follow it at TIFF offset 98.
constexpr std::uint32_t kThumbnailAt = 98;
Bytes Exif(std::uint32_t width, std::uint16_t height, const Bytes& thumbnail,
           std::uint32_t thumbnailAt = kThumbnailAt, std::uint32_t thumbnailLength = 0) {
  if (thumbnailLength == 0) {
    thumbnailLength = static_cast<std::uint32_t>(thumbnail.size());
  }
  return Join({Text("Exif"), Bytes{0, 0}, Text("II"), Le16(42), Le32(8),
               // 8: IFD0
               Le16(2), Le16(0x010F), Le16(2), Le32(4), Text("Cam"), Bytes{0}, Le16(0x8769),
               Le16(4), Le32(1), Le32(38), Le32(68),
               // 38: the EXIF IFD; PixelXDimension's value at 48
               Le16(2), Le16(0xA002), Le16(4), Le32(1), Le32(width), Le16(0xA003), Le16(3), Le32(1),
               Le16(height), Le16(0), Le32(0),
               // 68: IFD1
               Le16(2), Le16(0x0201), Le16(4), Le32(1), Le32(thumbnailAt), Le16(0x0202), Le16(4),
               Le32(1), Le32(thumbnailLength), Le32(0),
               // 98
               thumbnail});
}
// The file offset of a TIFF offset, for an EXIF segment right after SOI.
constexpr std::uint64_t AtTiff(std::uint64_t at) {
  return 2 + 4 + 6 + at;
}

const Bytes kThumbnail = Join({kSoi, Frame(160, 120), kEoi});

// The traces of the structure only, so that each row shows its own.
std::vector<Trace> StructureTraces(const Bytes& file) {
  MemoryByteSource source{ByteSpan(file)};
  std::vector<Trace> traceList;
  for (Trace& trace : ReadTraces(source)) {
    if (trace.kind == "dimensions" || trace.kind == "quantization" || trace.kind == "layout" ||
        trace.kind == "thumbnail" || trace.kind == "trailer") {
      traceList.push_back(std::move(trace));
    }
  }
  return traceList;
}

struct Row {
  const char* name;
  Bytes file;
  std::vector<Trace> expected;
};

void PrintTo(const Row& row, std::ostream* out) {
  *out << row.name;
}

class StructureRows : public testing::TestWithParam<Row> {};

TEST_P(StructureRows, GiveTheirTraces) {
  EXPECT_EQ(StructureTraces(GetParam().file), GetParam().expected);
}

const Bytes kExifApp1 = Segment(0xE1, Exif(64, 48, {}));
const std::string kThumbnailText =
    "160 x 120 at 0x6E, " + std::to_string(kThumbnail.size()) + " bytes";

INSTANTIATE_TEST_SUITE_P(
    Structure, StructureRows,
    testing::Values(
        // ---- dimensions
        Row{"SameSizeGivesNothing", Join({kSoi, kExifApp1, Frame(64, 48), kScan, kEoi}), {}},
        Row{"ResizedGivesBothSizes",
            Join({kSoi, kExifApp1, Frame(32, 24), kScan, kEoi}),
            {{"dimensions", "EXIF PixelXDimension and frame", AtTiff(48),
              "EXIF 64 x 48, image 32 x 24"}}},
        Row{"TurnedSaysSo",
            Join({kSoi, kExifApp1, Frame(48, 64), kScan, kEoi}),
            {{"dimensions", "EXIF PixelXDimension and frame", AtTiff(48),
              "EXIF 64 x 48, image 48 x 64, turned"}}},
        // A frame of whole 16-pixel blocks around EXIF's size is the same
        // picture; one a block larger is not.
        Row{"FrameOfWholeBlocksIsTheSame",
            Join({kSoi, Segment(0xE1, Exif(60, 45, {})), Frame(64, 48), kScan, kEoi}),
            {}},
        Row{"FrameABlockLargerIsNot",
            Join({kSoi, Segment(0xE1, Exif(48, 48, {})), Frame(64, 48), kScan, kEoi}),
            {{"dimensions", "EXIF PixelXDimension and frame", AtTiff(48),
              "EXIF 48 x 48, image 64 x 48"}}},
        Row{"FirstOfSeveralFramesCounts",
            Join({kSoi, kExifApp1, Frame(32, 24), Frame(64, 48), kScan, kEoi}),
            {{"dimensions", "EXIF PixelXDimension and frame", AtTiff(48),
              "EXIF 64 x 48, image 32 x 24"}}},
        Row{"HeightFromALaterSegmentGivesNothing",
            Join({kSoi, kExifApp1, Frame(32, 0), kScan, kEoi}),
            {}},
        Row{"NoExifSizeGivesNothing", Join({kSoi, Frame(32, 24), kScan, kEoi}), {}},
        // ---- quantization
        Row{"EightBitOnesAreQuality100",
            Join({kSoi, Segment(0xDB, Join({Table(0, false, 1), Table(1, false, 1)})), kScan,
                  kEoi}),
            {{"quantization", "DQT", 6, "standard tables, quality 100"}}},
        Row{"SixteenBitTablesAreReadWide",
            Join({kSoi, Segment(0xDB, Table(0, true, 1)), Segment(0xDB, Table(1, true, 1)), kScan,
                  kEoi}),
            {{"quantization", "DQT", 6, "standard tables, quality 100"}}},
        // Quality 99's values are 1 and 2, the nearest to a table of 2s.
        Row{"FlatTableIsCustom",
            Join({kSoi, Segment(0xDB, Table(0, false, 2)), kScan, kEoi}),
            {{"quantization", "DQT", 6, "custom tables, about quality 99"}}},
        Row{"TableCutShortIsNoTable",
            Join({kSoi, Segment(0xDB, CutShort(Table(0, false, 1))), kScan, kEoi}),
            {}},
        Row{"PrecisionOfTwoIsNoTable",
            Join({kSoi, Segment(0xDB, Join({Bytes{0x20}, Bytes(128, 1)})), kScan, kEoi}),
            {}},
        Row{"NoTablesGiveNothing", Join({kSoi, Frame(8, 8), kScan, kEoi}), {}},
        // ---- layout
        Row{"ExifFirstGivesNothing",
            Join({kSoi, kExifApp1, Segment(0xE0, Text("JFIF")), Frame(64, 48), kScan, kEoi}),
            {}},
        Row{"SegmentsBeforeExifAreNamed",
            Join({kSoi, Segment(0xE0, Text("JFIF")), Segment(0xED, Text("P")), kExifApp1,
                  Frame(64, 48), kScan, kEoi}),
            {{"layout", "segment order", 2, "APP0 APP13 APP1"}}},
        Row{"NoExifGivesNoLayout",
            Join({kSoi, Segment(0xE0, Text("JFIF")), Frame(64, 48), kScan, kEoi}),
            {}},
        // ---- thumbnail
        Row{"ThumbnailWithItsFrame",
            Join({kSoi, Segment(0xE1, Exif(64, 48, kThumbnail)), Frame(64, 48), kScan, kEoi}),
            {{"thumbnail", "EXIF thumbnail", AtTiff(kThumbnailAt), kThumbnailText}}},
        Row{"ThumbnailWithoutFrame",
            Join({kSoi, Segment(0xE1, Exif(64, 48, Bytes(28, 0))), Frame(64, 48), kScan, kEoi}),
            {{"thumbnail", "EXIF thumbnail", AtTiff(kThumbnailAt),
              "no frame header at 0x6E, 28 bytes"}}},
        Row{"ThumbnailReachingPastItsSegmentIsNone",
            Join({kSoi, Segment(0xE1, Exif(64, 48, kThumbnail, kThumbnailAt, 4000)), Frame(64, 48),
                  kScan, kEoi}),
            {}},
        Row{"ThumbnailStartingPastItsSegmentIsNone",
            Join({kSoi, Segment(0xE1, Exif(64, 48, kThumbnail, 0xFFFFFFF0u, 16)), Frame(64, 48),
                  kScan, kEoi}),
            {}},
        // ---- trailer
        Row{"EndOfImageLastGivesNothing", Join({kSoi, Frame(8, 8), kScan, kEoi}), {}},
        Row{"BytesAfterTheEnd",
            Join({kSoi, Frame(8, 8), kScan, kEoi, Text("abc")}),
            // SOI 0, frame 2, scan 15, its data 25, end of image 29.
            {{"trailer", "after end of image", 31, "3 bytes"}}},
        Row{"SecondImageAfterTheEnd",
            Join({kSoi, Frame(8, 8), kScan, kEoi, kSoi, Frame(8, 8), kScan, kEoi}),
            {{"trailer", "after end of image", 31, "31 bytes, a second image"}}},
        Row{"NoEndOfImageGivesNothing", Join({kSoi, Frame(8, 8), kScan}), {}}),
    testing_support::RowName());

TEST(Structure, TrailerIsLookedForInTheFilesLastBytesOnly) {
  // A scan longer than the look, then a trailer: only the look is read past
  // the header.
  const Bytes file = Join({kSoi, Frame(8, 8), kScan, Bytes(100000, 0x55), kEoi, Text("tail")});
  struct Counting : ByteSource {
    explicit Counting(const Bytes& b) : memory(ByteSpan(b)) {}
    std::uint64_t Size() const override { return memory.Size(); }
    ByteSpan View(std::uint64_t offset, std::size_t length) override {
      if (offset + length > 32) {
        farthestBack = std::min(farthestBack, offset);
      }
      return memory.View(offset, length);
    }
    MemoryByteSource memory;
    std::uint64_t farthestBack = ~std::uint64_t{0};
  } source(file);
  const std::vector<Trace> traceList = ReadTraces(source);
  ASSERT_EQ(traceList.size(), 1u);
  EXPECT_EQ(traceList[0], (Trace{"trailer", "after end of image", file.size() - 4, "4 bytes"}));
  EXPECT_GE(source.farthestBack, file.size() - kTrailerLook);
}

TEST(Structure, EstimatedQualityIsTheIjgScalesNearest) {
  // Values halfway between two qualities' tables lie nearest one of them, and
  // a table of the standard's own values is quality 50.
  std::vector<QuantizationTable> tables(1);
  const Bytes luminance50 = {16,  11, 12, 14,  12,  10,  16,  14,  13, 14,  18,  17,  16,
                             19,  24, 40, 26,  24,  22,  22,  24,  49, 35,  37,  29,  40,
                             58,  51, 61, 60,  57,  51,  56,  55,  64, 72,  92,  78,  64,
                             68,  87, 69, 55,  56,  80,  109, 81,  87, 95,  98,  103, 104,
                             103, 62, 77, 113, 121, 112, 100, 120, 92, 101, 103, 99};
  for (std::size_t i = 0; i < 64; ++i) {
    tables[0].values[i] = luminance50[i];
  }
  const auto exact = EstimateQuality(tables);
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->quality, 50);
  EXPECT_TRUE(exact->exact);
  tables[0].values[0] = 17;
  const auto near = EstimateQuality(tables);
  ASSERT_TRUE(near);
  EXPECT_EQ(near->quality, 50);
  EXPECT_FALSE(near->exact);
  EXPECT_FALSE(EstimateQuality({}));
}

TEST(Structure, EstimatedQualityOfTablesAskedAgainIsTheirOwn) {
  // The estimates of tables met before are remembered: a set that differs
  // from one of them only in a table's slot, its precision, one value or the
  // number of tables must still get its own estimate, before and after the
  // one it resembles is asked again.
  const Bytes luminance50 = {16,  11, 12, 14,  12,  10,  16,  14,  13, 14,  18,  17,  16,
                             19,  24, 40, 26,  24,  22,  22,  24,  49, 35,  37,  29,  40,
                             58,  51, 61, 60,  57,  51,  56,  55,  64, 72,  92,  78,  64,
                             68,  87, 69, 55,  56,  80,  109, 81,  87, 95,  98,  103, 104,
                             103, 62, 77, 113, 121, 112, 100, 120, 92, 101, 103, 99};
  QuantizationTable standard;
  for (std::size_t i = 0; i < 64; ++i) {
    standard.values[i] = luminance50[i];
  }
  QuantizationTable asChrominance = standard;
  asChrominance.slot = 1;
  QuantizationTable wide = standard;
  wide.wide = true;
  QuantizationTable changed = standard;
  changed.values[10] = 19;
  QuantizationTable allOnes;
  allOnes.values.fill(1);
  // Quality 1's tables of 8 bits, clipped at 255 throughout; not those of 16.
  QuantizationTable allHighest;
  allHighest.values.fill(255);
  QuantizationTable allHighestWide = allHighest;
  allHighestWide.wide = true;
  struct Case {
    std::vector<QuantizationTable> tables;
    int quality;
    bool exact;
  };
  const std::vector<Case> cases = {
      {{standard}, 50, true},
      {{asChrominance}, 0, false},
      {{standard}, 50, true},
      {{changed}, 50, false},
      {{standard, standard}, 50, true},
      {{standard, asChrominance}, 0, false},
      {{wide}, 50, true},
      {{allOnes}, 100, true},
      {{allOnes, allOnes, allOnes, allOnes, allOnes}, 100, true},
      {{standard}, 50, true},
      {{allOnes}, 100, true},
      {{changed}, 50, false},
      {{standard, changed}, 50, false},
      {{allHighest}, 1, true},
      {{allHighestWide}, 0, false},
      {{allHighest}, 1, true},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto estimate = EstimateQuality(cases[i].tables);
    ASSERT_TRUE(estimate) << "case " << i;
    if (cases[i].quality != 0) {
      EXPECT_EQ(estimate->quality, cases[i].quality) << "case " << i;
    }
    EXPECT_EQ(estimate->exact, cases[i].exact) << "case " << i;
  }
}

// ---------------------------------------------------------------- made files

// Made by tests/edited/make_edited.sh with ImageMagick, jpegtran and exiftool.
std::string Made(const std::string& name) {
  return std::string(TESSAROLL_EDITED_DIR) + "/" + name;
}

std::vector<std::string> KindsOf(const std::string& path) {
  const Bytes bytes = ReadAll(path);
  std::vector<std::string> kinds;
  for (const Trace& trace : StructureTraces(bytes)) {
    kinds.push_back(trace.kind);
  }
  return kinds;
}

TEST(MadeFiles, EachEditLeavesItsTraces) {
  using Kinds = std::vector<std::string>;
  EXPECT_EQ(KindsOf(Made("original.jpg")), (Kinds{"thumbnail", "quantization"}));
  // ImageMagick writes a JFIF segment first, and EXIF keeps the old size.
  EXPECT_EQ(KindsOf(Made("resized.jpg")),
            (Kinds{"layout", "dimensions", "thumbnail", "quantization"}));
  EXPECT_EQ(KindsOf(Made("resaved.jpg")), (Kinds{"layout", "thumbnail", "quantization"}));
  // jpegtran mends EXIF's size when it crops or turns: only the thumbnail
  // could tell.
  EXPECT_EQ(KindsOf(Made("cropped.jpg")), (Kinds{"thumbnail", "quantization"}));
  EXPECT_EQ(KindsOf(Made("appended.jpg")), (Kinds{"thumbnail", "quantization", "trailer"}));
}

TEST(MadeFiles, IjgTablesGiveTheirQuality) {
  struct File {
    const char* name;
    std::string text;
  };
  for (const File& f : {File{"cjpeg-q50.jpg", "standard tables, quality 50"},
                        File{"cjpeg-q10-16bit.jpg", "standard tables, quality 10"},
                        File{"resaved.jpg", "standard tables, quality 90"},
                        File{"original.jpg", "custom tables, about quality 91"}}) {
    SCOPED_TRACE(f.name);
    const Bytes bytes = ReadAll(Made(f.name));
    std::string text;
    for (const Trace& trace : StructureTraces(bytes)) {
      if (trace.kind == "quantization") {
        text = trace.text;
      }
    }
    EXPECT_EQ(text, f.text);
  }
}

}  // namespace
