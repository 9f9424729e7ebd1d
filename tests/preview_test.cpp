#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QRect>

#include "TestSupport.h"
#include "jpeg/PreviewRanges.h"

namespace {

using jpeg::ByteRange;
using jpeg::Bytes;
using jpeg::ByteSpan;
using jpeg::MemoryByteSource;
using jpeg::PreviewRanges;
using testing_support::Fixture;
using testing_support::ReadAll;
using testing_support::WindowTest;
using testing_support::WriteAll;

// A marker segment: FF, the code, the length (its own two bytes included) and
// the bytes.
Bytes Segment(std::uint8_t code, const std::string& bytes) {
  const std::size_t length = bytes.size() + 2;
  Bytes segment(length + 2);
  segment[0] = 0xFF;
  segment[1] = code;
  segment[2] = static_cast<std::uint8_t>(length >> 8);
  segment[3] = static_cast<std::uint8_t>(length & 0xFF);
  std::copy(bytes.begin(), bytes.end(), segment.begin() + 4);
  return segment;
}

Bytes Join(const std::vector<Bytes>& parts) {
  Bytes joined;
  for (const Bytes& part : parts) {
    joined.insert(joined.end(), part.begin(), part.end());
  }
  return joined;
}

const Bytes kStart = {0xFF, 0xD8};
const Bytes kTables = Segment(0xDB, std::string(65, 'q'));                    // DQT
const Bytes kScan = Join({Segment(0xDA, "scan"), {0x12, 0x34, 0xFF, 0xD9}});  // SOS, data, EOI

struct RangeRow {
  const char* name;
  Bytes file;
  std::vector<ByteRange> ranges;
};

const RangeRow kRangeRows[] = {
    {"no JPEG is given whole", {0x89, 'P', 'N', 'G', 0xFF, 0xFE, 0x00, 0x02}, {{0, 8}}},
    {"a comment is left out",
     Join({kStart, Segment(0xFE, "a comment"), kTables, kScan}),
     {{0, 2}, {15, kTables.size() + kScan.size()}}},
    {"what the decoder reads stays, other application segments go",
     Join({kStart,                                                 // 0
           Segment(0xE0, std::string("JFIF\0", 5) + "xxxxxxxxx"),  // 2: kept
           Segment(0xE1, std::string("Exif\0\0", 6) + "II"),       // 20: kept
           Segment(0xE1, "http://ns.adobe.com/xap/1.0/"),          // 32: out
           Segment(0xE2, std::string("ICC_PROFILE\0", 12) + "p"),  // 64: kept
           Segment(0xED, "Photoshop 3.0"),                         // 81: out
           Segment(0xEF, "padding"),                               // 98: out
           Segment(0xE2, "MPF"),                                   // 109: out
           Segment(0xEE, "Adobe"),                                 // 116: kept
           kTables, kScan}),
     {{0, 32}, {64, 17}, {116, 9 + 69 + 12}}},
    {"fill bytes before a left-out segment go with it",
     Join({kStart, {0xFF, 0xFF}, Segment(0xFE, "c"), {0xFF}, kTables, kScan}),
     {{0, 2}, {9, 1 + kTables.size() + kScan.size()}}},
    {"nothing behind the start of scan is left out",
     Join({kStart, Segment(0xDA, "scan"), Segment(0xFE, "after")}),
     {{0, 2 + 8 + 9}}},
    {"a segment cut by the end of the file stays, and what follows",
     Join({kStart, Segment(0xFE, "x"), {0xFF, 0xFE, 0x00, 0x40, 'y'}}),
     {{0, 2}, {7, 5}}},
    {"bytes that are no marker end the walk",
     Join({kStart, {0x00, 0x01}, Segment(0xFE, "c")}),
     {{0, 2 + 2 + 5}}},
};

void PrintTo(const RangeRow& row, std::ostream* out) {
  *out << row.name;
}

class RangeTable : public testing::TestWithParam<RangeRow> {};

TEST_P(RangeTable, LeavesOutWhatTheDecoderNeedsNot) {
  const RangeRow& row = GetParam();
  MemoryByteSource source{ByteSpan(row.file)};
  std::vector<std::pair<std::uint64_t, std::uint64_t>> got;
  for (const ByteRange& range : PreviewRanges(source)) {
    got.push_back({range.offset, range.size});
  }
  std::vector<std::pair<std::uint64_t, std::uint64_t>> expected;
  for (const ByteRange& range : row.ranges) {
    expected.push_back({range.offset, range.size});
  }
  EXPECT_EQ(got, expected);
}

INSTANTIATE_TEST_SUITE_P(Files, RangeTable, testing::ValuesIn(kRangeRows),
                         testing_support::RowName());

// A header crafted of many small segments, kept and left out by turns, gives
// a bounded number of ranges, in order, the last of them the rest of the file.
TEST(PreviewRanges, AManySegmentedHeaderGivesBoundedRanges) {
  std::vector<Bytes> parts = {kStart};
  for (int i = 0; i < 20000; ++i) {
    parts.push_back(Segment(0xE0, "j"));
    parts.push_back(Segment(0xFE, "c"));
  }
  parts.push_back(kTables);
  parts.push_back(kScan);
  const Bytes file = Join(parts);
  MemoryByteSource source{ByteSpan(file)};
  const std::vector<ByteRange> ranges = PreviewRanges(source);
  ASSERT_FALSE(ranges.empty());
  EXPECT_LE(ranges.size(), 5000u);
  EXPECT_GT(ranges.size(), 1000u);
  EXPECT_EQ(ranges.front().offset, 0u);
  for (std::size_t i = 1; i < ranges.size(); ++i) {
    EXPECT_GT(ranges[i].offset, ranges[i - 1].offset + ranges[i - 1].size);
  }
  EXPECT_EQ(ranges.back().offset + ranges.back().size, file.size());
  // The later pairs are left out whole, so the decoder is not handed the
  // comments that would cost it most.
  std::uint64_t given = 0;
  for (const ByteRange& range : ranges) {
    given += range.size;
  }
  EXPECT_LT(given, file.size() / 2);
}

class PreviewTest : public WindowTest {
 protected:
  // What Qt's reader draws of the file read whole, clipped as the box is.
  static QImage Reference(const std::string& path, QSize shown) {
    QImageReader reader(QString::fromStdString(path));
    reader.setClipRect(QRect(QPoint(0, 0), shown));
    return reader.read();
  }
};

// The preview through the view is the picture of the whole file, pixel for
// pixel: real files with their metadata, and a picture behind large comments,
// APP13, XMP and padding segments.
TEST_F(PreviewTest, ShowsWhatTheWholeFileShows) {
  QImage picture(900, 500, QImage::Format_RGB32);
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      picture.setPixel(x, y, qRgb((x * 7) & 0xFF, (y * 3) & 0xFF, (x ^ y) & 0xFF));
    }
  }
  const std::string plain = InFolder("plain.jpg");
  ASSERT_TRUE(QImageWriter(QString::fromStdString(plain), "jpeg").write(picture));
  const Bytes bytes = ReadAll(plain);
  Bytes padding;
  for (int i = 0; i < 40; ++i) {
    const Bytes comment = Segment(0xFE, std::string(60000, static_cast<char>('a' + i % 26)));
    padding.insert(padding.end(), comment.begin(), comment.end());
  }
  const Bytes more = Join({Segment(0xED, "Photoshop 3.0"),
                           Segment(0xE1, "http://ns.adobe.com/xap/1.0/ <x:xmpmeta/>"),
                           Segment(0xEF, std::string(1000, '\0'))});
  const std::string padded = InFolder("padded.jpg");
  WriteAll(padded, Join({kStart, padding, more, Bytes(bytes.begin() + 2, bytes.end())}));

  app::TForm1& form = StartWindow();
  std::vector<std::string> files = {plain, padded};
  for (const char* name : {"ExifTool.jpg", "GE.jpg", "Nikon.jpg", "PhotoMechanic.jpg", "XMP.jpg"}) {
    files.push_back(Fixture(name));
  }
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    LoadFile(file);
    ASSERT_TRUE(errors_.empty()) << errors_[0];
    const QImage shown = form.Image1->Picture();
    ASSERT_FALSE(shown.isNull());
    const QImage reference = Reference(file, shown.size());
    EXPECT_EQ(shown.size(), reference.size());
    EXPECT_TRUE(shown == reference);
  }
}

}  // namespace
