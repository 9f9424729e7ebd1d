/*
 * Tests the report from its text helpers up to whole runs that turn scanner lines or image paths
 * into an HTML page. The images are built in memory: Picture encodes a gradient, ExifSegment wraps
 * a second picture in hand-made EXIF bytes, and WithSegment joins the two, so that a test knows
 * the offset of each field it changes or expects. Table-driven suites cover escaping, line
 * parsing, EXIF edits and wrong command lines. The last tests call RunReport with string streams
 * or a temporary folder and judge it by its status, its messages and the page text.
 */
#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <QDir>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>

#include "TestSupport.h"
#include "report/Page.h"
#include "report/ReportOptions.h"
#include "report/ReportProgram.h"
#include "report/Thumbnail.h"
#include "report/ThumbnailQueue.h"
#include "traces/ThumbnailCheck.h"
#include "traces/Traces.h"

namespace {

using testing_support::RowName;
using Bytes8 = std::vector<std::uint8_t>;

// A JPEG of a gradient of the given size, made by libjpeg-turbo.
Bytes8 Picture(int width, int height) {
  // Three bytes for a pixel with no padding at the end of a row, which is what the pitch of 0
  // passed to tjCompress2 below stands for. The cast comes first so that the product is computed
  // in std::size_t and not in int.
  std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      unsigned char* pixel = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
      // Red grows to the right and green downwards, so pictures of different sizes differ in
      // content too. The result stays below 255: with a width of 64 the last column gives 63 * 255
      // / 64 = 251.
      pixel[0] = static_cast<unsigned char>(x * 255 / width);
      pixel[1] = static_cast<unsigned char>(y * 255 / height);
      pixel[2] = 128;
    }
  }
  tjhandle encoder = tjInitCompress();
  // A null pointer with size 0 makes the library allocate the output buffer itself. That buffer
  // belongs to the caller and has to go back through tjFree, after its bytes have been copied into
  // the vector.
  unsigned char* encoded = nullptr;
  unsigned long size = 0;
  // EXPECT and not ASSERT, because ASSERT returns without a value and so does not compile in a
  // function that returns bytes.
  EXPECT_EQ(tjCompress2(encoder, rgb.data(), width, 0, height, TJPF_RGB, &encoded, &size,
                        TJSAMP_420, 85, 0),
            0);
  Bytes8 bytes(encoded, encoded + size);
  tjFree(encoded);
  tjDestroy(encoder);
  return bytes;
}

// Writes the low byte first, to match the "II" byte order of the TIFF header: 0x0112 becomes 12
// 01. The value must fit 16 bits, since the second push keeps just eight bits of what is left
// after the shift.
void Put16(Bytes8& out, unsigned value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}
// Low half first, then high half, so the four bytes come out in little-endian order: 56 becomes 38
// 00 00 00.
void Put32(Bytes8& out, std::uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

// An APP1 "Exif" segment, little-endian: IFD0 with Orientation, IFD1 with a
// thumbnail of `thumbnail` bytes placed `thumbnailShift` bytes further than
// where they stand (to point outside the segment), and IFD1's next pointing
// back at IFD0 when `loop`.
Bytes8 ExifSegment(const Bytes8& thumbnail, int orientation, std::uint32_t thumbnailShift = 0,
                   bool loop = false) {
  // The offsets inside the EXIF data count from this first 'I', not from the start of the file or
  // the segment. The header takes 8 bytes, which is why the first IFD is placed at 8.
  Bytes8 tiff = {'I', 'I', 42, 0};
  Put32(tiff, 8);
  // IFD0 at 8: one entry, next IFD at 26.
  Put16(tiff, 1);
  // An IFD entry is 12 bytes: tag, type, count and value. Type 3 is a 16-bit number, which stands
  // in the low half of the value field; in little-endian order, writing it as 32 bits puts it
  // there. With the count before it and the link after it, IFD0 fills 8 to 25.
  Put16(tiff, 0x0112);
  Put16(tiff, 3);
  Put32(tiff, 1);
  Put32(tiff, static_cast<std::uint32_t>(orientation));
  Put32(tiff, 26);
  // IFD1 at 26: two entries, then the thumbnail at 26 + 2 + 24 + 4 = 56.
  Put16(tiff, 2);
  Put16(tiff, 0x0201);
  Put16(tiff, 4);
  Put32(tiff, 1);
  // The shift moves the stated offset alone; the thumbnail bytes stay at 56 and the stated length
  // stays true. With a shift of 8 the range therefore ends 8 bytes past the end of the segment.
  Put32(tiff, 56 + thumbnailShift);
  Put16(tiff, 0x0202);
  Put16(tiff, 4);
  Put32(tiff, 1);
  Put32(tiff, static_cast<std::uint32_t>(thumbnail.size()));
  // A link of 0 ends the chain of IFDs, while 8 leads back to IFD0 and makes a ring of two.
  Put32(tiff, loop ? 8 : 0);
  tiff.insert(tiff.end(), thumbnail.begin(), thumbnail.end());
  const std::uint8_t start[] = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  Bytes8 segment(sizeof start + tiff.size());
  std::copy(std::begin(start), std::end(start), segment.begin());
  std::copy(tiff.begin(), tiff.end(), segment.begin() + sizeof start);
  // The length of a JPEG segment counts its own two bytes but not the FF E1 marker, hence the 2
  // taken off. It is written high byte first, as JPEG wants, whatever order the TIFF data uses.
  // The field has 16 bits, so the thumbnail must be small enough to keep the length at 65535 or
  // less.
  const std::size_t length = segment.size() - 2;
  segment[2] = static_cast<std::uint8_t>(length >> 8);
  segment[3] = static_cast<std::uint8_t>(length & 0xFF);
  return segment;
}

// The EXIF thumbnail and Orientation the report takes from a file.
traces::ThumbnailPlace PlaceIn(const Bytes8& file) {
  // The source is built over the bytes of `file`, which has to stay alive during the search. In
  // the result, `at` counts from the start of the file, not from the TIFF header, so a caller can
  // compare the bytes there directly.
  jpeg::MemoryByteSource source(jpeg::ByteSpan(file.data(), file.size()));
  return traces::FindThumbnail(source);
}

// Puts the segment straight after the two SOI bytes, ahead of the picture's own segments. The 10
// bytes before the TIFF header then make that header begin at 12 in the file, which the edited
// rows below count on. The picture must hold at least two bytes.
Bytes8 WithSegment(const Bytes8& picture, const Bytes8& segment) {
  Bytes8 out(picture.begin(), picture.begin() + 2);
  out.insert(out.end(), segment.begin(), segment.end());
  out.insert(out.end(), picture.begin() + 2, picture.end());
  return out;
}

// Input and expected output of one conversion, shared by the name and URL suites. In a new row,
// mind that a \x escape in a C++ literal takes in all the hex digits that follow it, so the next
// character must not be one, or the literal has to be split.
struct TextRow {
  const char* name;
  std::string in;
  std::string out;
};

class ShownNameTest : public testing::TestWithParam<TextRow> {};

TEST_P(ShownNameTest, EscapesControlsAndStrayBytesAsTheReportDoes) {
  EXPECT_EQ(report::ShownName(GetParam().in), GetParam().out);
}

// Valid UTF-8 stays as it is, but each byte of a malformed sequence is written as \x and two hex
// digits. The malformed rows are a slash in two bytes (C0 AF), the surrogate U+D800 (ED A0 80), a
// sequence without its third byte, and U+110000 (F4 90 80 80). C2 85 is well-formed, yet it stands
// for the control U+0085 and is escaped as well.
INSTANTIATE_TEST_SUITE_P(
    Names, ShownNameTest,
    testing::Values(TextRow{"plain", "a/b.jpg", "a/b.jpg"},
                    TextRow{"line feed and tab", "a\nb\tc", "a\\nb\\tc"},
                    TextRow{"escape", "\x1b[31mred", "\\x1b[31mred"},
                    TextRow{"delete", "a\x7f", "a\\x7f"},
                    TextRow{"utf-8 kept", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7",
                            "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7"},
                    TextRow{"latin-1 byte", "caf\xe9.jpg", "caf\\xe9.jpg"},
                    TextRow{"c1 control", "a\xc2\x85z", "a\\xc2\\x85z"},
                    TextRow{"overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
                    TextRow{"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
                    TextRow{"cut sequence", "\xe2\x82", "\\xe2\\x82"},
                    TextRow{"above U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"}),
    RowName());

class FileUrlTest : public testing::TestWithParam<TextRow> {};

TEST_P(FileUrlTest, PercentEncodesEveryByteButTheUnreservedOnes) {
  EXPECT_EQ(report::FileUrl(GetParam().in, "/home/me"), GetParam().out);
}

// Slashes stay as separators, and a relative path is joined to the given folder first. The colon
// is encoded too: "javascript:x" is taken as a file name under /home/me, so its beginning cannot
// act as the scheme of the link.
INSTANTIATE_TEST_SUITE_P(
    Urls, FileUrlTest,
    testing::Values(TextRow{"absolute", "/a/b.jpg", "file:///a/b.jpg"},
                    TextRow{"relative", "pics/b.jpg", "file:///home/me/pics/b.jpg"},
                    TextRow{"space and hash", "/a b#c?.jpg", "file:///a%20b%23c%3F.jpg"},
                    TextRow{"quote and angle", "/\"><x>.jpg", "file:///%22%3E%3Cx%3E.jpg"},
                    TextRow{"percent", "/100%.jpg", "file:///100%25.jpg"},
                    TextRow{"stray byte and line feed", "/caf\xe9\n.jpg", "file:///caf%E9%0A.jpg"},
                    TextRow{"scheme in the name", "javascript:x",
                            "file:///home/me/javascript%3Ax"}),
    RowName());

// JSON placed in a script element must not spell a closing tag or open an HTML comment, so the
// angle brackets and the ampersand may not appear literally. Parsing the text back shows that they
// were escaped without changing the value.
TEST(ReportEscapes, ScriptJsonHoldsNoCharacterThatEndsOrBendsTheBlock) {
  const std::vector<std::string> texts = {"</script><script>x()</script>", "<!-- a", "a & b > c",
                                          "line\xe2\x80\xa8sep\xe2\x80\xa9", "stray \xff byte"};
  for (const std::string& text : texts) {
    const report::Json value = {{"text", text}, {"list", {text}}};
    const std::string written = report::ScriptJson(value);
    EXPECT_EQ(written.find_first_of("<>&"), std::string::npos) << written;
    EXPECT_EQ(written.find("\xe2\x80\xa8"), std::string::npos) << written;
    const report::Json back = report::Json::parse(written);
    if (text.find('\xff') == std::string::npos) {
      EXPECT_EQ(back, value);
    } else {
      // A byte that is not UTF-8 cannot survive in JSON text. It comes back as U+FFFD, the bytes
      // EF BF BD, so this row is compared with the replaced text and not with the input.
      EXPECT_EQ(back["text"], "stray \xef\xbf\xbd byte");
    }
  }
}

TEST(ReportEscapes, HtmlTextEscapesForTextAndQuotedAttributes) {
  // The ampersand of an entity already in the input is escaped like any other: "&amp;" becomes
  // "&amp;amp;", so the reader sees the input exactly as it was.
  EXPECT_EQ(report::HtmlText("<a href=\"x\" title='y'>&amp;</a>"),
            "&lt;a href=&quot;x&quot; title=&#39;y&#39;&gt;&amp;amp;&lt;/a&gt;");
}

TEST(ReportEscapes, Base64AsTheStandardWritesIt) {
  // The rows cover each remainder of the length divided by three, and so two, one or no padding
  // signs. The last has bytes above 0x7F and pins the alphabet: FF FE FD splits into 63, 63, 59
  // and 61, which is "//79".
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
      {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xff\xfe\xfd", "//79"}};
  for (const auto& [in, out] : rows) {
    EXPECT_EQ(report::Base64(reinterpret_cast<const std::uint8_t*>(in.data()), in.size()), out);
  }
}

// The expected fields after `parsed` count for accepted lines alone. For a refused line the test
// asks just for a message and looks at nothing in the entry.
struct LineRow {
  const char* name;
  std::string line;
  bool parsed;
  std::string pathBytes;
  bool thumbnailWanted;
  bool exifRefused;
};

class ScanLineTest : public testing::TestWithParam<LineRow> {};

TEST_P(ScanLineTest, ReadsTheScannersObjectsAndRefusesTheRest) {
  const LineRow& row = GetParam();
  report::ReportEntry entry;
  std::string error;
  EXPECT_EQ(report::ParseScanLine(row.line, entry, error), row.parsed) << error;
  if (row.parsed) {
    EXPECT_EQ(entry.pathBytes, row.pathBytes);
    EXPECT_EQ(entry.thumbnailWanted, row.thumbnailWanted);
    EXPECT_EQ(!entry.exifRefused.empty(), row.exifRefused);
  } else {
    EXPECT_FALSE(error.empty());
  }
}

// When "path_bytes" is present its hex digits give the name, since the JSON text can hold just a
// replacement character for a stray byte: 63 61 66 e9 is "caf" and E9. An odd number of digits or
// a non-hex one refuses the line. A thumbnail is wanted where "jpeg" is true, and a
// "thumbnail-mismatch" trace fills exifRefused.
INSTANTIATE_TEST_SUITE_P(
    Lines, ScanLineTest,
    testing::Values(
        LineRow{"jpeg", R"({"path":"a.jpg","readable":true,"jpeg":true,"found":false,"score":95})",
                true, "a.jpg", true, false},
        LineRow{"not a jpeg", R"({"path":"a.txt","readable":true,"jpeg":false})", true, "a.txt",
                false, false},
        LineRow{"unreadable", R"({"path":"a.jpg","readable":false,"jpeg":false,"error":"x"})", true,
                "a.jpg", false, false},
        LineRow{"name bytes", R"({"path":"caf\ufffd","path_bytes":"636166e9","jpeg":true})", true,
                "caf\xe9", true, false},
        LineRow{
            "thumbnail mismatch",
            R"({"path":"a.jpg","jpeg":true,"traces":[{"kind":"thumbnail-mismatch","where":"EXIF thumbnail","offset":1,"text":"x"}]})",
            true, "a.jpg", true, true},
        LineRow{"bad name bytes", R"({"path":"a","path_bytes":"6g"})", false, "", false, false},
        LineRow{"odd name bytes", R"({"path":"a","path_bytes":"616"})", false, "", false, false},
        LineRow{"no path", R"({"jpeg":true})", false, "", false, false},
        LineRow{"path not text", R"({"path":7})", false, "", false, false},
        LineRow{"an array", R"(["a.jpg"])", false, "", false, false},
        LineRow{"not json", "a.jpg analysed", false, "", false, false}),
    RowName());

TEST(ExifFacts, FindsTheThumbnailAndOrientationInsideTheSegment) {
  const Bytes8 small = Picture(160, 120);
  const Bytes8 file = WithSegment(Picture(64, 48), ExifSegment(small, 6));
  const traces::ThumbnailPlace facts = PlaceIn(file);
  EXPECT_EQ(facts.orientation, 6);
  ASSERT_EQ(facts.length, small.size());
  EXPECT_TRUE(std::equal(small.begin(), small.end(), file.begin() + facts.at));
}

TEST(ExifFacts, GivesNoThumbnailThatReachesOutsideTheSegment) {
  // The picture's own data follows the segment, so the 8 bytes past its end do exist in the file.
  // The thumbnail must be refused because of the segment's bounds, not those of the file.
  const Bytes8 file = WithSegment(Picture(64, 48), ExifSegment(Picture(16, 12), 1, 8));
  EXPECT_EQ(PlaceIn(file).length, 0u);
}

TEST(ExifFacts, ReadsEachIfdOnceWhenTheChainLoops) {
  const Bytes8 small = Picture(16, 12);
  const Bytes8 file = WithSegment(Picture(64, 48), ExifSegment(small, 3, 0, true));
  const traces::ThumbnailPlace facts = PlaceIn(file);
  EXPECT_EQ(facts.orientation, 3);
  EXPECT_EQ(facts.length, small.size());
}

TEST(ExifFacts, EveryCutOfTheSegmentIsReadWithinItsBytes) {
  const Bytes8 file = WithSegment(Picture(32, 24), ExifSegment(Picture(16, 12), 8));
  // Each length from 0 up to 399 cuts the file at another place: in the marker, the TIFF header,
  // an IFD or the thumbnail. Whatever is found has to lie within the bytes left; for the empty
  // file both numbers must be 0.
  for (std::size_t size = 0; size < 400 && size <= file.size(); ++size) {
    const Bytes8 cut(file.begin(), file.begin() + size);
    const traces::ThumbnailPlace facts = PlaceIn(cut);
    EXPECT_LE(facts.at + facts.length, cut.size());
  }
}

// Bytes of a file made by WithSegment(..., ExifSegment(...)) to change: its
// TIFF structure begins 12 bytes in, after SOI, the APP1 marker and length
// and "Exif\0\0".
struct EditedExifRow {
  const char* name;
  std::vector<std::pair<std::size_t, std::uint8_t>> edits;
  bool thumbnail;
};

class EditedExifTest : public testing::TestWithParam<EditedExifRow> {};

TEST_P(EditedExifTest, TheReportTakesTheThumbnailTheScannersTracesTellOf) {
  const Bytes8 small = Picture(16, 12);
  Bytes8 file = WithSegment(Picture(64, 48), ExifSegment(small, 6));
  for (const auto& [at, value] : GetParam().edits) {
    // The row's offsets count from the TIFF header, and 12 turns them into file offsets. No row
    // touches the entry of IFD0 at 10 to 21, so the orientation must still be read as 6 after each
    // edit.
    file[12 + at] = value;
  }
  const traces::ThumbnailPlace place = PlaceIn(file);
  EXPECT_EQ(place.orientation, 6);
  EXPECT_EQ(place.length, GetParam().thumbnail ? small.size() : 0u);
  jpeg::MemoryByteSource source(jpeg::ByteSpan(file.data(), file.size()));
  traces::ThumbnailPlace traced;
  // The same bytes go through the scanner's full reading too, and both ways must name the same
  // place. Otherwise the report could show a thumbnail other than the one the traces speak of.
  traces::ReadTraces(source, &traced);
  EXPECT_EQ(place.at, traced.at);
  EXPECT_EQ(place.length, traced.length);
}

// Offset 28 is the low byte of the first tag in IFD1, so 0x0201 turns into 0x0299. Offset 26 is
// the low byte of that IFD's entry count, and 22 the low byte of the link that IFD0 holds, which
// goes from 26 to 8.
INSTANTIATE_TEST_SUITE_P(Edits, EditedExifTest,
                         testing::Values(EditedExifRow{"as made", {}, true},
                                         // IFD1 without JPEGInterchangeFormat: its length alone
                                         // places no thumbnail (at the TIFF header, say).
                                         EditedExifRow{"no thumbnail offset", {{28, 0x99}}, false},
                                         // IFD1 claims 255 entries; the two that fit are read.
                                         EditedExifRow{"more entries than fit", {{26, 0xFF}}, true},
                                         // IFD0 links to itself: there is no IFD1.
                                         EditedExifRow{"IFD0 links to itself", {{22, 8}}, false}),
                         RowName());

TEST(Thumbnails, ALargeImageIsDecodedAtAnEighthAndReducedToTheThumbnailsSide) {
  const Bytes8 file = Picture(4000, 3000);
  const report::Thumbnail made = report::MakeThumbnail(file.data(), file.size(), true);
  ASSERT_EQ(made.source, report::ThumbnailSource::kDecoded) << made.note;
  // An eighth of 4000 x 3000 is 500 x 375, still larger than the thumbnail, so decoding at that
  // scale loses nothing needed and handles far fewer pixels. A second reduction then gives 200 x
  // 150.
  EXPECT_EQ(made.scaleDenominator, 8);
  EXPECT_EQ(made.width, 200);
  EXPECT_EQ(made.height, 150);
  EXPECT_EQ(made.imageWidth, 4000);
  tjhandle decoder = tjInitDecompress();
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  // Reads the size from the finished JPEG itself, so the width and height in the result are
  // checked against the bytes that go into the page.
  EXPECT_EQ(tjDecompressHeader3(decoder, made.jpeg.data(), made.jpeg.size(), &width, &height,
                                &subsampling, &colourspace),
            0);
  tjDestroy(decoder);
  EXPECT_EQ(width, 200);
  EXPECT_EQ(height, 150);
}

TEST(Thumbnails, ASmallImageIsKeptAtItsOwnSize) {
  const Bytes8 file = Picture(120, 90);
  const report::Thumbnail made = report::MakeThumbnail(file.data(), file.size(), true);
  ASSERT_EQ(made.source, report::ThumbnailSource::kDecoded);
  EXPECT_EQ(made.scaleDenominator, 1);
  EXPECT_EQ(made.width, 120);
  EXPECT_EQ(made.height, 90);
}

TEST(Thumbnails, TheExifThumbnailIsTakenOnlyWhenAllowedAndOfTheImagesShape) {
  const Bytes8 own = Picture(160, 120);
  // 1600 x 1200 and 160 x 120 are both 4:3, so the thumbnail fits the image and its bytes are
  // passed on unchanged. Below, 1600 x 900 is 16:9, and the same thumbnail no longer fits.
  const Bytes8 file = WithSegment(Picture(1600, 1200), ExifSegment(own, 1));
  report::Thumbnail made = report::MakeThumbnail(file.data(), file.size(), true);
  EXPECT_EQ(made.source, report::ThumbnailSource::kExif);
  EXPECT_EQ(made.jpeg, own);
  made = report::MakeThumbnail(file.data(), file.size(), false);
  EXPECT_EQ(made.source, report::ThumbnailSource::kDecoded);
  // A thumbnail of another shape (bands, or from before a crop) is not taken.
  const Bytes8 cropped = WithSegment(Picture(1600, 900), ExifSegment(own, 1));
  made = report::MakeThumbnail(cropped.data(), cropped.size(), true);
  EXPECT_EQ(made.source, report::ThumbnailSource::kDecoded);
  EXPECT_NE(made.note.find("another shape"), std::string::npos);
}

TEST(Thumbnails, BadBytesGiveNoThumbnailAndSayWhy) {
  Bytes8 file = Picture(64, 48);
  // A frame header that claims 65535 x 65535: not decoded at all.
  Bytes8 huge = file;
  for (std::size_t i = 2; i + 8 < huge.size(); ++i) {
    // FF C0 marks a baseline frame header. After the marker come two length bytes and one for the
    // precision, so the height stands at i + 5 and i + 6 and the width at i + 7 and i + 8.
    if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
      huge[i + 5] = huge[i + 6] = huge[i + 7] = huge[i + 8] = 0xFF;
      break;
    }
  }
  const std::vector<std::pair<const char*, Bytes8>> rows = {
      {"empty", {}},
      {"not a jpeg", {'h', 'e', 'l', 'l', 'o'}},
      {"only the start", Bytes8(file.begin(), file.begin() + 20)},
      {"huge frame", huge}};
  for (const auto& [name, bytes] : rows) {
    const report::Thumbnail made = report::MakeThumbnail(bytes.data(), bytes.size(), true);
    EXPECT_EQ(made.source, report::ThumbnailSource::kNone) << name;
    EXPECT_FALSE(made.note.empty()) << name;
  }
}

TEST(ThumbnailQueue, HandsEntriesOnInTheOrderTheyCame) {
  for (const unsigned threads : {0u, 1u, 4u}) {
    // Filled by the callback without a lock and read after Finish, so deliveries must not overlap.
    // It is declared before the queue and therefore outlives it, as the callback holds a reference
    // to it. The case of 0 threads has to give the same order as the others.
    std::vector<std::string> delivered;
    report::ThumbnailQueue queue(
        threads, [&](const report::ReportEntry& entry) { delivered.push_back(entry.pathBytes); });
    std::vector<std::string> expected;
    for (int i = 0; i < 300; ++i) {
      report::ReportEntry entry;
      entry.pathBytes = "/nonexistent/" + std::to_string(i);
      expected.push_back(entry.pathBytes);
      queue.Add(std::move(entry));
    }
    queue.Finish();
    EXPECT_EQ(delivered, expected) << threads << " threads";
  }
}

TEST(ThumbnailQueue, AFailureToDeliverStopsTheThreadsAndComesOut) {
  std::atomic<int> calls{0};
  report::ThumbnailQueue queue(4, [&](const report::ReportEntry&) {
    if (++calls == 3) {
      throw std::runtime_error("the disk is full");
    }
  });
  // Add and Finish both stand inside the check, since the error arises in a delivery and may reach
  // the caller from either. The queue is destroyed after it, so a thread still waiting then would
  // hang the test.
  EXPECT_THROW(
      {
        for (int i = 0; i < 100; ++i) {
          report::ReportEntry entry;
          entry.pathBytes = "/nonexistent";
          queue.Add(std::move(entry));
        }
        queue.Finish();
      },
      std::runtime_error);
}

struct UsageRow {
  const char* name;
  std::vector<std::string> arguments;
  std::string message;
};

class ReportUsageTest : public testing::TestWithParam<UsageRow> {};

TEST_P(ReportUsageTest, AWrongCommandLineIsToldAndWritesNothing) {
  std::istringstream in;
  std::ostringstream out;
  std::ostringstream err;
  report::ReportEnvironment environment;
  // An empty stream stands in for standard input, so a command line wrongly accepted would find no
  // lines there instead of waiting for a terminal.
  environment.input = &in;
  EXPECT_EQ(report::RunReport(GetParam().arguments, environment, out, err), 2);
  EXPECT_NE(err.str().find(GetParam().message), std::string::npos) << err.str();
  EXPECT_EQ(out.str(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Usage, ReportUsageTest,
    testing::Values(UsageRow{"unknown option", {"--frobnicate"}, "unknown option \"--frobnicate\""},
                    UsageRow{"output without file", {"-o"}, "-o wants FILE"},
                    UsageRow{"jobs zero", {"-j", "0"}, "-j wants a number"},
                    UsageRow{"jobs text", {"--jobs=many"}, "-j wants a number"},
                    UsageRow{"switch with value", {"--deep=yes", "a"}, "--deep takes no value"},
                    UsageRow{"paths and input", {"--input", "x", "a"}, "not both"},
                    UsageRow{"deep without paths", {"--deep"}, "--deep is for the scan"},
                    UsageRow{"input missing",
                             {"--input", "/nonexistent/x.jsonl"},
                             "cannot read the JSON lines"}),
    RowName());

TEST(ReportProgram, HelpListsEveryOptionOfTheTable) {
  const std::string help = report::ReportHelpText();
  for (const char* option : {"--output", "--input", "--title", "--deep", "--no-thumbnails",
                             "--no-exif-thumbnails", "--jobs", "--help", "--version"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  // Walks the help line by line and holds each to 79 characters. The next start is one past the
  // line feed found, so the text has to end with a line feed.
  for (std::size_t start = 0, end; start < help.size(); start = end + 1) {
    end = help.find('\n', start);
    EXPECT_LE(end - start, 79u) << help.substr(start, end - start);
  }
}

TEST(ReportProgram, APageIsWrittenFromJsonLinesAndBadLinesAreLeftOutAndTold) {
  // Four input lines: a file with a trace, a broken one, an empty one and an unreadable file. The
  // last carries a tag in its name and a closing script tag in its error, to try the escaping in a
  // whole page.
  std::istringstream in(
      R"({"path":"/nonexistent/a.jpg","readable":true,"jpeg":true,"found":true,"score":15,"segments":[],"traces":[]})"
      "\n{broken\n\n"
      R"({"path":"/nonexistent/<b>.jpg","readable":false,"jpeg":false,"error":"</script>"})"
      "\n");
  std::ostringstream out;
  std::ostringstream err;
  report::ReportEnvironment environment;
  environment.input = &in;
  // A line left out makes the status 2 although the page is written in full from the other lines.
  // No output file is named, so the page goes to `out`.
  EXPECT_EQ(report::RunReport({"-j", "2"}, environment, out, err), 2);
  EXPECT_NE(err.str().find("line 2 of the input is left out"), std::string::npos) << err.str();
  const std::string page = out.str();
  EXPECT_NE(page.find("2 files scanned: 1 with trace, 0 clean, 0 not JPEG, 1 unreadable"),
            std::string::npos);
  EXPECT_NE(page.find("\\u003cb\\u003e.jpg"), std::string::npos);
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  // One closing tag for each script, none from the data.
  std::size_t opened = 0, closed = 0;
  for (std::size_t at = page.find("<script"); at != std::string::npos;
       at = page.find("<script", at + 1)) {
    ++opened;
  }
  for (std::size_t at = page.find("</script>"); at != std::string::npos;
       at = page.find("</script>", at + 1)) {
    ++closed;
  }
  EXPECT_EQ(opened, closed);
  EXPECT_NE(page.find("Content-Security-Policy"), std::string::npos);
  EXPECT_EQ(page.substr(page.size() - 8), "</html>\n");
}

TEST(ReportProgram, APageThatCannotBeWrittenLeavesNothingBehind) {
  QTemporaryDir folder;
  const std::string target = folder.path().toStdString() + "/page.html";
  testing_support::WriteAll(target, std::string("the old page"));
  std::istringstream in(R"({"path":"a.jpg","jpeg":false})"
                        "\n");
  std::ostringstream out;
  std::ostringstream err;
  report::ReportEnvironment environment;
  environment.input = &in;
  // A page whose folder cannot be made in is refused before anything is read.
  EXPECT_EQ(report::RunReport({"-o", "/dev/full/page.html"}, environment, out, err), 2);
  EXPECT_NE(err.str().find("cannot write the page"), std::string::npos) << err.str();
  std::istringstream again(R"({"path":"a.jpg","jpeg":false})"
                           "\n");
  // A fresh stream makes the second run independent of whatever the first may have read.
  environment.input = &again;
  EXPECT_EQ(report::RunReport({"-o", target}, environment, out, err), 0) << err.str();
  const jpeg::Bytes written = testing_support::ReadAll(target);
  EXPECT_NE(std::string(written.begin(), written.end()).find("1 files scanned"), std::string::npos);
  // Hidden files are counted too, so a temporary file left beside the page would show up here as a
  // second entry.
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

}  // namespace

namespace {

// With PATHs the scan runs inside the report, --deep handed to it: the page
// holds the look at the pixels, which tells the crop.
TEST(ReportProgram, ADeepScanShowsTheThumbnailMismatchOnThePage) {
  QTemporaryDir folder;
  const std::string in = folder.path().toStdString() + "/in";
  QDir().mkpath(QString::fromStdString(in));
  const std::string made = std::string(TESSAROLL_THUMBNAILS_DIR);
  testing_support::WriteAll(in + "/cropped.jpg", testing_support::ReadAll(made + "/cropped.jpg"));
  testing_support::WriteAll(in + "/scene.jpg", testing_support::ReadAll(made + "/scene.jpg"));
  for (const bool deep : {true, false}) {
    SCOPED_TRACE(deep ? "deep" : "header only");
    // The pages are written beside the scanned folder, not in it, so the second run still finds
    // just the two pictures.
    const std::string target = folder.path().toStdString() + (deep ? "/deep.html" : "/plain.html");
    std::vector<std::string> arguments = {"-j", "2", "-o", target, in};
    if (deep) {
      arguments.insert(arguments.begin(), "--deep");
    }
    std::ostringstream out;
    std::ostringstream err;
    report::ReportEnvironment environment;
    ASSERT_EQ(report::RunReport(arguments, environment, out, err), 0) << err.str();
    const jpeg::Bytes written = testing_support::ReadAll(target);
    const std::string page(written.begin(), written.end());
    EXPECT_NE(page.find("2 files scanned"), std::string::npos);
    // Comparing with `deep` checks both directions: the mismatch must be on the page of the deep
    // run and must be missing from the other.
    EXPECT_EQ(page.find("\"kind\":\"thumbnail-mismatch\"") != std::string::npos, deep);
    EXPECT_EQ(page.find("\"class\":\"edited\"") != std::string::npos, deep);
  }
}

// A scan that cannot start (the scanner refused the editor table beside it)
// leaves no page at all, not an empty one, and the scanner's reason.
TEST(ReportProgram, AScanThatCannotStartLeavesNoPageAndTheScannersReason) {
  QTemporaryDir folder;
  const std::string target = folder.path().toStdString() + "/page.html";
  const std::string programs = folder.path().toStdString() + "/bin";
  QDir().mkpath(QString::fromStdString(programs));
  // The second line holds an escape byte, which the scanner refuses in its table of editors. The
  // table is looked for beside programPath, and the program named there need not exist.
  testing_support::WriteAll(programs + "/editors.txt", std::string("Photoshop\n\x1b[31m\n"));
  std::ostringstream out;
  std::ostringstream err;
  report::ReportEnvironment environment;
  environment.programPath = programs + "/tessaroll-report";
  const int status =
      report::RunReport({"--deep", "-j", "2", "-o", target, testing_support::Fixture("Nikon.jpg")},
                        environment, out, err);
  EXPECT_EQ(status, 2);
  EXPECT_NE(err.str().find("control byte"), std::string::npos) << err.str();
  // Just files directly in the folder are listed, so "bin" does not count, while a page or a
  // hidden temporary file would.
  const QStringList left = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
  EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
}

}  // namespace
