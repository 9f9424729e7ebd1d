#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "jpeg/JpgFile.h"

namespace {

using jpeg::BaseMarker;
using jpeg::Bytes;
using jpeg::ByteSource;
using jpeg::ByteSpan;
using jpeg::JpgFile;
using jpeg::kApp13Marker;
using jpeg::KeptSegment;
using jpeg::MemoryByteSource;
using jpeg::VisitKeptSegments;
using testing_support::Fixture;
using testing_support::ReadAll;

struct Kept {
  std::uint32_t code;
  Bytes data;

  bool operator==(const Kept& other) const { return code == other.code && data == other.data; }
};

void PrintTo(const Kept& kept, std::ostream* out) {
  *out << std::hex << "{0x" << kept.code << ", " << testing::PrintToString(kept.data) << "}";
}

std::vector<Kept> KeptOf(const JpgFile& jpg) {
  std::vector<Kept> kept;
  for (const auto& marker : jpg.markers) {
    kept.push_back({marker->code, marker->data});
  }
  return kept;
}

std::vector<Kept> Walk(const Bytes& buffer) {
  JpgFile jpg;
  jpg.ScanMarkers(buffer);
  return KeptOf(jpg);
}

struct WalkRow {
  const char* name;
  Bytes buffer;
  std::vector<Kept> kept;
};

const WalkRow kWalkRows[] = {
    {"start and end of image only",
     {0xFF, 0xD8,   // start of image
      0xFF, 0xD9},  // end of image, read at the first code position
     {}},
    {"nothing behind an end of image it lands on is walked",
     {0xFF, 0xD8,              // start of image
      0xFF, 0xD9,              // end of image
      0x00, 0x02,              // would be its length, were it a segment
      0xFF, 0xFE, 0x00, 0x03,  // COM, length 3
      0x41},                   //   "A"
     {}},
    {"one comment segment",
     {0xFF, 0xD8,        // start of image
      0xFF, 0xFE,        // COM
      0x00, 0x05,        // length 5, its own two bytes included
      0x41, 0x42, 0x43,  // "ABC"
      0xFF, 0xD9},       // end of image
     {{0xFFFE, {0x00, 0x05, 0x41, 0x42, 0x43}}}},
    {"APP13 of sixteen bytes",
     {0xFF, 0xD8,                                           // start of image
      0xFF, 0xED,                                           // APP13
      0x00, 0x10,                                           // length 16
      1,    2,    3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14,  // 14 bytes
      0xFF, 0xD9},                                          // end of image
     {{0xFFED, {0x00, 0x10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}}}},
    {"APP0 skipped, APP13 and COM kept in file order",
     {0xFF, 0xD8,              // start of image
      0xFF, 0xE0, 0x00, 0x04,  // APP0, length 4
      0xEE, 0xEE,              //   its bytes, skipped
      0xFF, 0xED, 0x00, 0x04,  // APP13, length 4
      0x31, 0x32,              //   "12"
      0xFF, 0xFE, 0x00, 0x03,  // COM, length 3
      0x63,                    //   "c"
      0xFF, 0xD9},             // end of image
     {{0xFFED, {0x00, 0x04, 0x31, 0x32}}, {0xFFFE, {0x00, 0x03, 0x63}}}},
    {"kept length past the end is cut at the end",
     {0xFF, 0xD8,   // start of image
      0xFF, 0xFE,   // COM
      0x00, 0x20,   // length 32, but only two bytes follow
      0x41, 0x42},  // "AB"
     {{0xFFFE, {0x00, 0x20, 0x41, 0x42}}}},
    {"kept code with one byte behind it",
     {0xFF, 0xD8,  // start of image
      0xFF, 0xFE,  // COM
      0x07},       // half a length field
     {{0xFFFE, {0x07}}}},
    {"kept code as the last two bytes",
     {0xFF, 0xD8,   // start of image
      0xFF, 0xED},  // APP13, nothing behind it
     {{0xFFED, {}}}},
    {"length 00 00 reads the next code from the length field",
     {0xFF, 0xD8,              // start of image
      0xFF, 0xED,              // APP13
      0x00, 0x00,              // length 0: keeps nothing; also read as code 0x0000
      0x00, 0x02,              // the length of code 0x0000, which ends here
      0xFF, 0xFE, 0x00, 0x03,  // COM, length 3
      0x78,                    //   "x"
      0xFF, 0xD9},             // end of image
     {{0xFFED, {}}, {0xFFFE, {0x00, 0x03, 0x78}}}},
    {"length 00 01 keeps one byte and reads on from the next",
     {0xFF, 0xD8,              // start of image
      0xFF, 0xFE,              // COM
      0x00, 0x01,              // length 1: keeps 00; the 01 begins code 0x0102
      0x02,                    //   rest of code 0x0102
      0x00, 0x04,              // its length 4
      0xAA, 0xBB,              //   its bytes, skipped
      0xFF, 0xFE, 0x00, 0x03,  // COM, length 3
      0x7A,                    //   "z"
      0xFF, 0xD9},             // end of image
     {{0xFFFE, {0x00}}, {0xFFFE, {0x00, 0x03, 0x7A}}}},
    {"scan data is walked by code and length, stepping over an end of image",
     {0xFF, 0xD8,              // start of image
      0xFF, 0xDA, 0x00, 0x03,  // SOS, length 3
      0x01,                    //   its one parameter byte
      0x12, 0x34,              // scan data read as code 0x1234
      0x00, 0x04,              //   and as its length 4
      0xFF, 0xD9,              //   an end of image that no code lands on
      0xFF, 0xFE, 0x00, 0x03,  // COM, length 3
      0x41,                    //   "A"
      0xFF, 0xD9},             // end of image
     {{0xFFFE, {0x00, 0x03, 0x41}}}},
    {"standalone marker takes the next two bytes as its length",
     {0xFF, 0xD8,              // start of image
      0xFF, 0xD0,              // RST0, which has no length field
      0xFF, 0xFE, 0x00, 0x03,  // COM, swallowed as RST0's length 0xFFFE
      0x41},
     {}},
    {"walk stops at a single byte left",
     {0xFF, 0xD8,              // start of image
      0xFF, 0xFE, 0x00, 0x03,  // COM, length 3
      0x41,                    //   "A"
      0xFF},                   // half a code
     {{0xFFFE, {0x00, 0x03, 0x41}}}},
    {"three bytes hold no code",
     {0xFF, 0xD8,  // start of image
      0xFF},       // half a code
     {}},
};

void PrintTo(const WalkRow& row, std::ostream* out) {
  *out << row.name;
}

class WalkTable : public testing::TestWithParam<WalkRow> {};

TEST_P(WalkTable, KeepsTheApp13AndCommentSegments) {
  const WalkRow& row = GetParam();
  EXPECT_EQ(Walk(row.buffer), row.kept);
}

INSTANTIATE_TEST_SUITE_P(Buffers, WalkTable, testing::ValuesIn(kWalkRows),
                         testing_support::RowName());

const Bytes kTwoComments = {0xFF, 0xD8,                    // start of image
                            0xFF, 0xFE, 0x00, 0x03, 0x61,  // COM "a"
                            0xFF, 0xFE, 0x00, 0x03, 0x62,  // COM "b"
                            0xFF, 0xD9};                   // end of image

TEST(ScanMarkers, BufferShorterThanThreeBytesLeavesTheListAsItWas) {
  JpgFile jpg;
  jpg.ScanMarkers(kTwoComments);
  ASSERT_EQ(jpg.markers.size(), 2u);
  const BaseMarker* first = jpg.markers[0].get();
  const BaseMarker* second = jpg.markers[1].get();
  for (const Bytes& shortBuffer : {Bytes{}, Bytes{0xFF}, Bytes{0xFF, 0xD8}}) {
    SCOPED_TRACE(testing::PrintToString(shortBuffer));
    jpg.ScanMarkers(shortBuffer);
    ASSERT_EQ(jpg.markers.size(), 2u);
    EXPECT_EQ(jpg.markers[0].get(), first);
    EXPECT_EQ(jpg.markers[1].get(), second);
  }
  jpg.ScanMarkers({0xFF, 0xD8, 0xFF});
  EXPECT_TRUE(jpg.markers.empty());
}

// A marker that says when it goes, so the test sees the list destroy it.
class WatchedMarker : public BaseMarker {
 public:
  explicit WatchedMarker(bool& destroyed) : BaseMarker(0xFFED), destroyed_(destroyed) {}
  ~WatchedMarker() override { destroyed_ = true; }
  void Process() override {}

 private:
  bool& destroyed_;
};

TEST(ScanMarkers, SecondWalkReplacesAndDestroysTheFirstWalksMarkers) {
  JpgFile jpg;
  bool destroyed = false;
  jpg.markers.push_back(std::make_unique<WatchedMarker>(destroyed));
  jpg.ScanMarkers(kTwoComments);
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(KeptOf(jpg).size(), 2u);

  jpg.ScanMarkers({0xFF, 0xD8, 0xFF, 0xED, 0x00, 0x02, 0xFF, 0xD9});
  EXPECT_EQ(KeptOf(jpg), (std::vector<Kept>{{0xFFED, {0x00, 0x02}}}));
}

TEST(ScanMarkers, KeptBytesAreACopyOfTheBuffer) {
  Bytes buffer = kTwoComments;
  JpgFile jpg;
  jpg.ScanMarkers(buffer);
  std::fill(buffer.begin(), buffer.end(), 0x00);
  EXPECT_EQ(KeptOf(jpg),
            (std::vector<Kept>{{0xFFFE, {0x00, 0x03, 0x61}}, {0xFFFE, {0x00, 0x03, 0x62}}}));
}

TEST(ScanMarkers, LongestSegmentIsKeptWholeAndTheWalkGoesOnBehindIt) {
  Bytes buffer = {0xFF, 0xD8, 0xFF, 0xFE, 0xFF, 0xFF};  // COM of the greatest length
  buffer.resize(2 + 2 + 0xFFFF, 0x55);
  const Bytes tail = {0xFF, 0xED, 0x00, 0x02, 0xFF, 0xD9};  // APP13 right behind it
  buffer.insert(buffer.end(), tail.begin(), tail.end());

  JpgFile jpg;
  jpg.ScanMarkers(buffer);
  ASSERT_EQ(jpg.markers.size(), 2u);
  EXPECT_EQ(jpg.markers[0]->data.size(), 0xFFFFu);
  EXPECT_EQ(jpg.markers[0]->data.front(), 0xFF);
  EXPECT_EQ(jpg.markers[0]->data.back(), 0x55);
  EXPECT_EQ(jpg.markers[1]->data, (Bytes{0x00, 0x02}));
}

// Every cut of a real file, and the same file with its bytes changed, must
// be walked without reading past the end; what is kept lies inside the buffer.
TEST(ScanMarkers, DamagedFilesNeverLeadOutsideTheBuffer) {
  const Bytes file = ReadAll(Fixture("ExifTool.jpg"));
  ASSERT_GT(file.size(), 1000u);
  JpgFile jpg;
  for (std::size_t cut = 3; cut <= file.size(); cut += 7) {
    const Bytes prefix(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
    jpg.ScanMarkers(prefix);
    std::size_t keptBytes = 0;
    for (const auto& marker : jpg.markers) {
      keptBytes += marker->data.size();
    }
    ASSERT_LE(keptBytes, cut) << "cut at " << cut;
  }
  Bytes damaged = file;
  std::uint32_t noise = 12345;
  for (std::size_t i = 2; i < damaged.size(); i += 5) {
    noise = noise * 1103515245u + 12345u;
    damaged[i] = static_cast<std::uint8_t>(noise >> 16);
  }
  jpg.ScanMarkers(damaged);
  for (const auto& marker : jpg.markers) {
    EXPECT_LE(marker->data.size(), 0xFFFFu);
  }
}

// A source that notes every view the walk asks for.
class WatchedSource : public ByteSource {
 public:
  explicit WatchedSource(const Bytes& bytes) : memory_(ByteSpan(bytes)) {}
  std::uint64_t Size() const override { return memory_.Size(); }
  ByteSpan View(std::uint64_t offset, std::size_t length) override {
    views.push_back({offset, length});
    return memory_.View(offset, length);
  }
  std::vector<std::pair<std::uint64_t, std::size_t>> views;

 private:
  MemoryByteSource memory_;
};

// Through the interface, every cut of a real file keeps what the walk of its
// buffer keeps, and the walk asks for four bytes a step and each kept
// segment's bytes once, never beyond the end.
TEST(ScanMarkers, ASourceIsAskedOnlyWhereTheWalkLands) {
  const Bytes file = ReadAll(Fixture("ExifTool.jpg"));
  for (std::size_t cut = 3; cut <= file.size(); cut += 11) {
    const Bytes prefix(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
    JpgFile fromBuffer;
    fromBuffer.ScanMarkers(prefix);
    WatchedSource source(prefix);
    JpgFile fromSource;
    fromSource.ScanMarkers(source);
    ASSERT_EQ(fromSource.markers.size(), fromBuffer.markers.size()) << "cut at " << cut;
    std::size_t keptBytes = 0;
    for (std::size_t i = 0; i < fromSource.markers.size(); ++i) {
      ASSERT_EQ(fromSource.markers[i]->offset, fromBuffer.markers[i]->offset);
      ASSERT_EQ(fromSource.markers[i]->data, fromBuffer.markers[i]->data);
      keptBytes += fromSource.markers[i]->data.size();
    }
    std::size_t steps = 0;
    std::size_t asked = 0;
    for (const auto& [offset, length] : source.views) {
      ASSERT_LE(offset + length, cut) << "cut at " << cut;
      steps += length <= 4 ? 1 : 0;
      asked += std::min<std::size_t>(length, cut - offset);
    }
    EXPECT_LE(asked, 4 * steps + keptBytes) << "cut at " << cut;
    EXPECT_LE(source.views.size(), steps + fromSource.markers.size());
  }
}

// Walked until a segment is enough, the list ends with the first such
// segment and nothing behind it is asked for; when none is, the walk and its
// list are those of ScanMarkers.
TEST(ScanMarkers, AWalkUntilASegmentIsEnoughAsksForNothingBehindIt) {
  const Bytes file = {0xFF, 0xD8,                             // start of image
                      0xFF, 0xFE, 0x00, 0x04, 'n', 'o',       // comment
                      0xFF, 0xED, 0x00, 0x05, 'y', 'e', 's',  // APP13
                      0xFF, 0xFE, 0x00, 0x05, 'y', 'e', 's',  // comment at 15
                      0xFF, 0xD9};
  const auto saysYes = [](const BaseMarker& marker) { return marker.data.back() == 's'; };
  WatchedSource source(file);
  JpgFile jpg;
  jpg.ScanMarkersUntil(source, saysYes);
  ASSERT_EQ(jpg.markers.size(), 2u);
  EXPECT_EQ(jpg.markers[1]->code, kApp13Marker);
  EXPECT_EQ(jpg.markers[1]->offset, 8u);
  for (const auto& [offset, length] : source.views) {
    EXPECT_LT(offset, 15u) << "asked for " << length << " bytes at " << offset;
  }

  for (const char* name : {"ExifTool.jpg", "PhotoMechanic.jpg", "XMP.jpg"}) {
    const Bytes real = ReadAll(Fixture(name));
    WatchedSource whole(real);
    JpgFile until;
    until.ScanMarkersUntil(whole, [](const BaseMarker&) { return false; });
    EXPECT_EQ(KeptOf(until), Walk(real)) << name;
  }
}

// A source whose views, like a file's, are good only until the next one: each
// is copied into one scratch buffer, which the next overwrites.
class ScratchSource : public ByteSource {
 public:
  explicit ScratchSource(const Bytes& bytes) : memory_(ByteSpan(bytes)) {}
  std::uint64_t Size() const override { return memory_.Size(); }
  ByteSpan View(std::uint64_t offset, std::size_t length) override {
    std::fill(scratch_.begin(), scratch_.end(), 0xAA);
    const ByteSpan view = memory_.View(offset, length);
    scratch_.assign(view.data, view.data + view.size);
    return ByteSpan(scratch_);
  }

 private:
  MemoryByteSource memory_;
  Bytes scratch_;
};

// Visited, every kept segment comes with the code, offset and bytes the list
// of ScanMarkers would hold, read before the walk moves on, over the table's
// buffers and every cut of a real file; a visit that gives true ends the walk.
TEST(VisitKeptSegments, MeetsEachSegmentAsTheListWouldHoldIt) {
  std::vector<Bytes> buffers;
  for (const WalkRow& row : kWalkRows) {
    buffers.push_back(row.buffer);
  }
  const Bytes file = ReadAll(Fixture("ExifTool.jpg"));
  for (std::size_t cut = 3; cut <= file.size(); cut += 13) {
    buffers.emplace_back(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
  }
  buffers.push_back(ReadAll(Fixture("PhotoMechanic.jpg")));
  for (const Bytes& buffer : buffers) {
    JpgFile jpg;
    jpg.ScanMarkers(buffer);
    std::vector<std::pair<std::size_t, Kept>> listed;
    for (const auto& marker : jpg.markers) {
      listed.push_back({marker->offset, {marker->code, marker->data}});
    }
    ScratchSource source(buffer);
    std::vector<std::pair<std::size_t, Kept>> visited;
    VisitKeptSegments(source, [&visited](const KeptSegment& segment) {
      visited.push_back(
          {static_cast<std::size_t>(segment.offset),
           {segment.code, Bytes(segment.data.data, segment.data.data + segment.data.size)}});
      return false;
    });
    ASSERT_EQ(visited, listed) << "buffer of " << buffer.size() << " bytes";
  }

  ScratchSource source(kTwoComments);
  std::vector<std::uint64_t> offsets;
  VisitKeptSegments(source, [&offsets](const KeptSegment& segment) {
    offsets.push_back(segment.offset);
    return true;
  });
  EXPECT_EQ(offsets, (std::vector<std::uint64_t>{2}));
}

struct FileRow {
  const char* file;
  std::vector<std::pair<std::uint32_t, std::size_t>> kept;  // code and size, in file order
};

TEST(ScanMarkers, RealFilesKeepTheirApp13AndCommentSegments) {
  const FileRow rows[] = {
      {"PhotoMechanic.jpg", {{0xFFED, 402}}},
      {"ExifTool.jpg", {{0xFFED, 1956}, {0xFFED, 12}, {0xFFFE, 11}}},
      {"XMP.jpg", {}},
      {"Nikon.jpg", {}},
  };
  for (const FileRow& row : rows) {
    SCOPED_TRACE(row.file);
    JpgFile jpg;
    jpg.ScanMarkers(ReadAll(Fixture(row.file)));
    std::vector<std::pair<std::uint32_t, std::size_t>> kept;
    for (const auto& marker : jpg.markers) {
      kept.emplace_back(marker->code, marker->data.size());
    }
    EXPECT_EQ(kept, row.kept);
  }
}

TEST(ScanMarkers, EachKeptSegmentKnowsWhereItsCodeStands) {
  const Bytes buffer = {0xFF, 0xD8,                    // start of image, offset 0
                        0xFF, 0xE0, 0x00, 0x03, 0xEE,  // APP0 at 2, skipped
                        0xFF, 0xED, 0x00, 0x02,        // APP13 at 7
                        0xFF, 0xFE, 0x00, 0x03, 0x61,  // COM at 11
                        0xFF, 0xD9};                   // end of image
  JpgFile jpg;
  jpg.ScanMarkers(buffer);
  std::vector<std::size_t> offsets;
  for (const auto& marker : jpg.markers) {
    offsets.push_back(marker->offset);
  }
  EXPECT_EQ(offsets, (std::vector<std::size_t>{7, 11}));
}

TEST(ScanMarkers, BytesHeldElsewhereAreWalkedLikeAVector) {
  const Bytes file = ReadAll(Fixture("ExifTool.jpg"));
  JpgFile fromVector;
  fromVector.ScanMarkers(file);
  JpgFile fromSpan;
  fromSpan.ScanMarkers(ByteSpan(file.data(), file.size()));
  EXPECT_EQ(KeptOf(fromSpan), KeptOf(fromVector));
  ASSERT_EQ(fromSpan.markers.size(), 3u);
  EXPECT_EQ(file[fromSpan.markers[2]->offset + 1], 0xFE);
}

TEST(ScanMarkers, CommentOfARealFileHoldsItsLengthFieldAndText) {
  JpgFile jpg;
  jpg.ScanMarkers(ReadAll(Fixture("ExifTool.jpg")));
  ASSERT_FALSE(jpg.markers.empty());
  const Bytes& comment = jpg.markers.back()->data;
  const std::string text = "a comment";
  Bytes expected = {0x00, 0x0B};
  expected.insert(expected.end(), text.begin(), text.end());
  EXPECT_EQ(comment, expected);
}

}  // namespace
