#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QColorSpace>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QRect>
#include <QWidget>

#include "TestSupport.h"
#include "jpeg/PreviewDecoder.h"
#include "jpeg/PreviewRanges.h"
#include "jpeg/PreviewView.h"

namespace {

using jpeg::ByteRange;
using jpeg::Bytes;
using jpeg::ByteSpan;
using jpeg::DecodeJpegPreview;
using jpeg::MemoryByteSource;
using jpeg::PreviewPicture;
using jpeg::PreviewRanges;
using jpeg::PreviewView;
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

  // What Qt's reader, asked as the preview once asked it, draws of the file
  // read whole: the top-left part the box shows, or all of it stretched.
  static QImage QtPreview(const std::string& path, QSize box, bool stretched) {
    QImageReader reader(QString::fromStdString(path));
    reader.setDecideFormatFromContent(true);
    const QSize full = reader.size();
    if (!stretched && full.isValid()) {
      reader.setClipRect(QRect(QPoint(0, 0), full.boundedTo(box)));
    }
    return reader.read();
  }

  // Empty when the two pictures look the same and say the same of
  // themselves; else what differs first.
  static std::string Difference(const QImage& shown, const QImage& expected) {
    std::ostringstream out;
    if (shown.isNull() || expected.isNull()) {
      if (shown.isNull() != expected.isNull()) {
        out << "shown is " << (shown.isNull() ? "" : "not ") << "null, Qt's is "
            << (expected.isNull() ? "" : "not ") << "null";
      }
      return out.str();
    }
    if (shown.size() != expected.size() || shown.format() != expected.format()) {
      out << "shown " << shown.width() << "x" << shown.height() << " format " << shown.format()
          << ", Qt's " << expected.width() << "x" << expected.height() << " format "
          << expected.format();
      return out.str();
    }
    int differing = 0;
    for (int y = 0; y < shown.height(); ++y) {
      for (int x = 0; x < shown.width(); ++x) {
        if (shown.pixel(x, y) != expected.pixel(x, y)) {
          if (differing++ == 0) {
            out << "first at " << x << "," << y << ": " << std::hex << shown.pixel(x, y)
                << " against " << expected.pixel(x, y) << std::dec;
          }
        }
      }
    }
    if (differing > 0) {
      out << "; " << differing << " pixels differ";
      return out.str();
    }
    if (shown.dotsPerMeterX() != expected.dotsPerMeterX() ||
        shown.dotsPerMeterY() != expected.dotsPerMeterY()) {
      out << "density " << shown.dotsPerMeterX() << "x" << shown.dotsPerMeterY() << " against "
          << expected.dotsPerMeterX() << "x" << expected.dotsPerMeterY();
    } else if (shown.colorSpace() != expected.colorSpace()) {
      out << "colour space " << shown.colorSpace().description().toStdString() << " against "
          << expected.colorSpace().description().toStdString();
    } else if (!(shown == expected)) {
      out << "the pictures compare unequal";
    }
    return out.str();
  }
};

struct PictureRow {
  const char* name;
  // A fixture, or (`made`) a file that tests/edited/make_previews.sh makes.
  const char* file;
  bool made;
  bool stretched;
};

void PrintTo(const PictureRow& row, std::ostream* out) {
  *out << row.name;
}

const PictureRow kPictureRows[] = {
    {"camera Exif and maker notes", "Nikon.jpg", false, false},
    {"an ICC profile of Adobe RGB and APP14", "ExifTool.jpg", false, false},
    {"an sRGB profile and XMP", "XMP.jpg", false, false},
    {"a camera file turned by EXIF", "MWG.jpg", false, false},
    {"a camera file turned the other way", "Pentax.jpg", false, false},
    {"72 dots per inch", "IPTC.jpg", false, false},
    {"a small camera picture", "NikonD70.jpg", false, false},
    {"an odd small file", "CasioQVCI.jpg", false, false},
    {"a very small file", "Writer.jpg", false, false},
    {"a picture of 120 by 80", "GPS.jpg", false, false},
    {"sampled 4 2 0", "sampled-420.jpg", true, false},
    {"sampled 4 2 2", "sampled-422.jpg", true, false},
    {"sampled 4 4 0", "sampled-440.jpg", true, false},
    {"sampled 4 4 4", "sampled-444.jpg", true, false},
    {"sampled 4 1 1", "sampled-411.jpg", true, false},
    {"progressive", "progressive.jpg", true, false},
    {"progressive 4 4 4", "progressive-444.jpg", true, false},
    {"grey", "grey.jpg", true, false},
    {"grey progressive", "grey-progressive.jpg", true, false},
    {"a restart marker every row", "restart-every-row.jpg", true, false},
    {"a restart marker every 5 blocks", "restart-every-5-blocks.jpg", true, false},
    {"arithmetic coding", "arithmetic.jpg", true, false},
    {"stored as RGB", "rgb.jpg", true, false},
    {"quality 100", "quality-100.jpg", true, false},
    {"CMYK inverted with APP14", "cmyk-adobe.jpg", true, false},
    {"CMYK without APP14", "cmyk-bare.jpg", true, false},
    {"EXIF orientation 6", "orientation-6.jpg", true, false},
    {"EXIF orientation 8 on grey", "orientation-8.jpg", true, false},
    {"300 dots per inch", "density-300-dpi.jpg", true, false},
    {"dots per centimetre", "density-118-per-cm.jpg", true, false},
    {"narrower and taller than the box", "narrow.jpg", true, false},
    {"larger than the box", "large.jpg", true, false},
    {"17 by 9 pixels", "tiny.jpg", true, false},
    {"one pixel", "pixel.jpg", true, false},
    {"cut short in the rows shown", "cut-in-the-box.jpg", true, false},
    {"cut short below the rows shown", "cut-below-the-box.jpg", true, false},
    {"cut short in the header", "cut-in-the-header.jpg", true, false},
    {"progressive cut short", "progressive-cut.jpg", true, false},
    {"scan data overwritten", "damaged-scan.jpg", true, false},
    {"a stray marker in the scan data", "damaged-marker.jpg", true, false},
    {"a frame of no rows", "no-rows.jpg", true, false},
    {"a Huffman table that lies", "damaged-huffman-table.jpg", true, false},
    {"progressive with a damaged scan", "progressive-damaged.jpg", true, false},
    {"stretched sampled 4 2 0", "sampled-420.jpg", true, true},
    {"stretched grey", "grey.jpg", true, true},
    {"stretched CMYK", "cmyk-adobe.jpg", true, true},
    {"stretched progressive cut short", "progressive-cut.jpg", true, true},
    {"stretched larger than the box", "large.jpg", true, true},
    {"stretched one pixel", "pixel.jpg", true, true},
};

class PictureTable : public PreviewTest, public testing::WithParamInterface<PictureRow> {};

// The preview decodes a JPEG itself; it shows what Qt's reader showed of the
// same file, pixel for pixel, whatever the file holds or lacks.
TEST_P(PictureTable, ShowsWhatQtsReaderShows) {
  const PictureRow& row = GetParam();
  const std::string path =
      row.made ? std::string(TESSAROLL_PREVIEWS_DIR) + "/" + row.file : Fixture(row.file);
  app::TForm1& form = StartWindow();
  const QSize box = form.Image1->Widget()->size() * form.Image1->Widget()->devicePixelRatio();
  if (row.stretched) {
    form.Image1->SetStretch(true);
    form.Image1->LoadPicture(path);
  } else {
    LoadFile(path);
    ASSERT_TRUE(errors_.empty()) << errors_[0];
  }
  const QImage expected = QtPreview(path, box, row.stretched);
  EXPECT_EQ(Difference(form.Image1->Picture(), expected), "");
}

INSTANTIATE_TEST_SUITE_P(Files, PictureTable, testing::ValuesIn(kPictureRows),
                         testing_support::RowName());

// Two bounds: on the pixels shown, and on what libjpeg-turbo holds while it
// decodes. A progressive picture keeps all its coefficients, here 1.4 MB:
// its box of 654 x 147 shows under a bound of 1 MiB on the pixels, and
// nothing under that bound on the work; stretched, its 1.8 MB of pixels show
// only under a larger bound on them.
TEST(PreviewDecoder, BoundsThePixelsAndTheDecodersWorkApart) {
  const std::string path = std::string(TESSAROLL_PREVIEWS_DIR) + "/progressive.jpg";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const PreviewView view = PreviewView::Of(fd, ReadAll(path).size());
  constexpr std::size_t kSmall = 1024 * 1024;
  constexpr std::size_t kLarge = 64 * kSmall;
  const std::optional<PreviewPicture> box = DecodeJpegPreview(view, 654, 147, kSmall, kLarge);
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(box->width, 654);
  EXPECT_EQ(box->height, 147);
  EXPECT_FALSE(DecodeJpegPreview(view, 654, 147, kLarge, kSmall).has_value());
  EXPECT_FALSE(DecodeJpegPreview(view, 1 << 20, 1 << 20, kSmall, kLarge).has_value());
  const std::optional<PreviewPicture> whole =
      DecodeJpegPreview(view, 1 << 20, 1 << 20, 4 * kSmall, kLarge);
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(whole->width, 901);
  EXPECT_EQ(whole->height, 503);
  ::close(fd);
}

// The hostile file of thousands of scans, cut after its first `scans` and
// ended there: its scans start at the only FF DA pairs it holds.
Bytes FirstScans(const Bytes& file, int scans) {
  int seen = 0;
  for (std::size_t i = 0; i + 1 < file.size(); ++i) {
    if (file[i] == 0xFF && file[i + 1] == 0xDA && seen++ == scans) {
      return Join(
          {Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(i)), {0xFF, 0xD9}});
    }
  }
  return file;
}

// A progressive picture decodes up to the limit of scans and not a scan
// beyond it, however few pixels it has and wherever its box ends; and up to
// the limit of blocks its scans cover together (each scan of this picture
// covers its 1,024 blocks), however few scans it has.
TEST(PreviewDecoder, GivesUpPastItsLimitOfScans) {
  const Bytes many = ReadAll(std::string(TESSAROLL_HOSTILE_DIR) + "/thousands-of-scans.jpg");
  constexpr std::uint64_t kBlocks = 1024;
  const struct {
    int scans;
    std::uint64_t blockLimit;
    bool shown;
  } rows[] = {{2, jpeg::kMostScanBlocks, true},
              {jpeg::kMostPreviewScans, jpeg::kMostScanBlocks, true},
              {jpeg::kMostPreviewScans + 1, jpeg::kMostScanBlocks, false},
              {3000, jpeg::kMostScanBlocks, false},
              {1, kBlocks, true},
              {2, kBlocks, false},
              {100, 100 * kBlocks, true},
              {101, 100 * kBlocks, false},
              {3000, 100 * kBlocks, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.scans) + " scans, " + std::to_string(row.blockLimit) +
                 " blocks");
    const Bytes file = FirstScans(many, row.scans);
    const int fd = ::memfd_create("scans", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, file.data(), file.size()), static_cast<ssize_t>(file.size()));
    const PreviewView view = PreviewView::Of(fd, file.size());
    for (const int side : {16, 1 << 20}) {
      const std::optional<PreviewPicture> picture = DecodeJpegPreview(
          view, side, side, std::size_t{1} << 30, std::size_t{1} << 30, row.blockLimit);
      EXPECT_EQ(picture.has_value(), row.shown) << "box of " << side;
    }
    ::close(fd);
  }
}

// Files made to trip the marker walk, which a decoder meets as damage: each
// is shown as Qt's reader showed it, or refused as it was (a file that does
// not begin as a JPEG).
TEST_F(PreviewTest, HostileFilesShowWhatQtsReaderShows) {
  app::TForm1& form = StartWindow();
  const QSize box = form.Image1->Widget()->size() * form.Image1->Widget()->devicePixelRatio();
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(TESSAROLL_HOSTILE_DIR)) {
    if (entry.path().extension() != ".jpg") {
      continue;
    }
    const std::string path = entry.path().string();
    SCOPED_TRACE(path);
    ++files;
    QImageReader reader(QString::fromStdString(path));
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead()) {
      EXPECT_THROW(form.Image1->LoadPicture(path), std::runtime_error);
      continue;
    }
    form.Image1->LoadPicture(path);
    const QImage qts = QtPreview(path, box, false);
    if (entry.path().filename() == "thousands-of-scans.jpg") {
      // Qt's reader decodes every scan, however many there are, and so would
      // stall the window on a file made of more; the preview gives up past
      // its limit and shows nothing, as for a file damaged past mending.
      EXPECT_FALSE(qts.isNull());
      EXPECT_TRUE(form.Image1->Picture().isNull());
      continue;
    }
    EXPECT_EQ(Difference(form.Image1->Picture(), qts), "");
  }
  EXPECT_GT(files, 10);
}

// A preview begun for one file is shown only for that file, unstretched:
// the box shows the file it is asked to load, whatever was begun before.
TEST_F(PreviewTest, ShowsThePictureAskedForWhateverWasBegun) {
  app::TForm1& form = StartWindow();
  const QSize box = form.Image1->Widget()->size() * form.Image1->Widget()->devicePixelRatio();
  const std::string begun = Fixture("Nikon.jpg");
  const std::string asked = Fixture("GPS.jpg");
  form.Image1->PreparePicture(begun);
  form.Image1->LoadPicture(asked);
  EXPECT_EQ(Difference(form.Image1->Picture(), QtPreview(asked, box, false)), "");

  form.Image1->PreparePicture(begun);
  form.Image1->SetStretch(true);
  form.Image1->LoadPicture(begun);
  EXPECT_EQ(Difference(form.Image1->Picture(), QtPreview(begun, box, true)), "");

  // Begun and then refused: the error comes where the picture would have.
  form.Image1->SetStretch(false);
  const std::string text = InFolder("text.jpg");
  WriteAll(text, std::string("not a picture"));
  form.Image1->PreparePicture(text);
  EXPECT_THROW(form.Image1->LoadPicture(text), std::runtime_error);
  EXPECT_EQ(Difference(form.Image1->Picture(), QtPreview(begun, box, true)), "");
}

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
