/*
 * Checks reading a JPEG through a file source against the same bytes held in memory. The tests
 * write patterned or JPEG data to a temporary folder, open a source on it and compare its views,
 * the markers a walk over it finds, or the final JSON report. Sizes lie on both sides of the limit
 * up to which a file is read whole, since larger files are read piece by piece as views are asked
 * for. Two tests cut the file short after opening, when the source still goes by the earlier size.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QJsonArray>
#include <QJsonObject>

#include "ScanTestSupport.h"
#include "TestSupport.h"
#include "analysis/ImageAnalysis.h"
#include "jpeg/FileByteSource.h"
#include "jpeg/JpgFile.h"
#include "scan/FileScan.h"
#include "scan/Output.h"

namespace {

using jpeg::Bytes;
using jpeg::ByteSpan;
using jpeg::FileByteSource;
using jpeg::JpgFile;
using jpeg::ReadBuffer;
using scan_test_support::LongFile;
using scan_test_support::ParseLine;
using testing_support::Fixture;
using testing_support::ReadAll;
using testing_support::WriteAll;

// The file's bytes, read whole or where the walk lands

Bytes Numbered(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The first term repeats every 256 bytes, so by itself it would make all 4096-byte pages
    // alike. The second shifts each page by one: byte 0 is 0 and byte 4096 is 1, so a view taken
    // from the wrong page does not compare equal.
    bytes[i] = static_cast<std::uint8_t>(i * 31 + i / 4096);
  }
  return bytes;
}

TEST(FileByteSource, GivesTheFilesBytesReadWholeOrWhereAsked) {
  QTemporaryDir folder;
  const std::string path = folder.path().toStdString() + "/file.jpg";
  // One size below the limit for reading whole, one exactly at it, and one above it.
  for (const std::size_t size :
       {std::size_t{1000}, std::size_t{FileByteSource::kReadWholeLimit}, std::size_t{300 * 1024}}) {
    SCOPED_TRACE(size);
    const Bytes bytes = Numbered(size);
    WriteAll(path, bytes);
    FileByteSource source(path);
    ASSERT_EQ(source.Size(), size);
    for (const std::uint64_t offset : {std::uint64_t{0}, std::uint64_t{999}, size - 3}) {
      const ByteSpan view = source.View(offset, 4);
      // A view that runs over the end is cut, not refused: in the file of 1000 bytes, four bytes
      // from 999 give one and four from 997 give three.
      ASSERT_EQ(view.size, std::min<std::uint64_t>(4, size - offset));
      EXPECT_TRUE(std::equal(view.data, view.data + view.size, bytes.begin() + offset));
    }
    // At the end of the file and beyond it the view is empty and nothing is thrown.
    EXPECT_EQ(source.View(size, 4).size, 0u);
    EXPECT_EQ(source.View(size + 10, 4).size, 0u);
  }
  // An empty file can be opened like another; it has size 0 and gives empty views.
  WriteAll(path, Bytes{});
  FileByteSource empty(path);
  EXPECT_EQ(empty.Size(), 0u);
  EXPECT_EQ(empty.View(0, 2).size, 0u);
}

// One buffer lent to source after source: each sees its own file, whether the
// buffer has to grow for it, is larger than it, or holds a large file's first
// page.
TEST(FileByteSource, ABufferLentToOneSourceAfterAnotherHoldsEachFileInTurn) {
  QTemporaryDir folder;
  // Declared outside the loop so that it outlives every source it is lent to. Each source is gone
  // before the next one borrows it.
  ReadBuffer buffer;
  int n = 0;
  // The sizes go up and down on purpose: 3 after 90'000 leaves a buffer far larger than the file,
  // where old bytes would show if the length came from the buffer.
  for (const std::size_t size : {std::size_t{10}, std::size_t{90'000}, std::size_t{3},
                                 std::size_t{300 * 1024}, std::size_t{40'000}}) {
    const std::string path = folder.path().toStdString() + "/" + std::to_string(++n) + ".jpg";
    const Bytes bytes = Numbered(size);
    WriteAll(path, bytes);
    FileByteSource source(path, false, &buffer);
    for (const std::uint64_t offset : {std::uint64_t{0}, std::uint64_t{size / 2}}) {
      // Keeps the request inside the file, so the view must have exactly this length: 10 and 5
      // bytes for the file of 10.
      const std::size_t length = std::min<std::size_t>(size - offset, 4000);
      const ByteSpan view = source.View(offset, length);
      ASSERT_EQ(view.size, length) << size;
      EXPECT_TRUE(std::equal(view.data, view.data + view.size, bytes.begin() + offset)) << size;
    }
  }
}

TEST(FileByteSource, NeverOpensWhatIsNotARegularFile) {
  QTemporaryDir folder;
  const std::string fifo = folder.path().toStdString() + "/pipe.jpg";
  // Opening a pipe for reading normally waits for a writer, and none ever comes here, so a source
  // that simply opened it would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // A pipe, a folder and a path where nothing exists must each be refused with an error.
  for (const std::string& path : {fifo, folder.path().toStdString(), fifo + ".missing"}) {
    SCOPED_TRACE(path);
    try {
      FileByteSource source(path);
      ADD_FAILURE() << "opened";
    } catch (const std::runtime_error& error) {
      // The message has to quote the path, so that a user scanning many files can tell which one
      // failed.
      EXPECT_NE(std::string(error.what()).find("\"" + path + "\""), std::string::npos);
    }
  }
}

TEST(FileByteSource, WalkOverTheFileKeepsWhatTheWalkOverMemoryKeeps) {
  QTemporaryDir folder;
  const std::string path = folder.path().toStdString() + "/long.jpg";
  std::size_t comment = 0;
  const Bytes file = LongFile(comment);
  WriteAll(path, file);
  // A constructed file with long segments and a real picture; for both, the walk over memory is
  // the reference for the walk over the file.
  for (const Bytes& bytes : {file, ReadAll(Fixture("ExifTool.jpg"))}) {
    WriteAll(path, bytes);
    JpgFile fromMemory;
    fromMemory.ScanMarkers(bytes);
    FileByteSource source(path);
    JpgFile fromFile;
    fromFile.ScanMarkers(source);
    // Equal counts are asserted first because the loop indexes both lists, and a non-empty list
    // because otherwise the loop could pass without comparing anything.
    ASSERT_EQ(fromFile.markers.size(), fromMemory.markers.size());
    ASSERT_FALSE(fromFile.markers.empty());
    for (std::size_t i = 0; i < fromFile.markers.size(); ++i) {
      EXPECT_EQ(fromFile.markers[i]->code, fromMemory.markers[i]->code);
      EXPECT_EQ(fromFile.markers[i]->offset, fromMemory.markers[i]->offset);
      EXPECT_EQ(fromFile.markers[i]->data, fromMemory.markers[i]->data);
    }
    // The search goes back into the source after the walk has reached its end, so views must also
    // work backwards.
    EXPECT_EQ(analysis::FindInMarkers(fromFile, source, "Photoshop"),
              analysis::FindInMarkers(fromMemory, bytes, "Photoshop"));
  }
}

TEST(FileByteSource, ViewsOfALargeFileHoldItsBytesWhereverTheyStand) {
  // Views within one page, across two, of whole pages and larger, the first
  // page again after others, in an order that moves back and forth.
  QTemporaryDir folder;
  const std::string path = folder.path().toStdString() + "/large.jpg";
  // That is 75 pages of 4096 bytes and 123 bytes more, so the last page is a short one.
  const std::size_t size = 300 * 1024 + 123;
  const Bytes bytes = Numbered(size);
  WriteAll(path, bytes);
  FileByteSource source(path);
  // {4094, 4} crosses the first page boundary, {8191, 2} takes one byte from each side of the
  // second, and {100, 4097} is longer than a page. {size - 1, 4} can give only one byte. The small
  // offsets return in between, when other pages have been read since.
  const std::vector<std::pair<std::uint64_t, std::size_t>> views = {
      {2, 4},         {4094, 4},           {4096, 4},
      {8191, 2},      {0, 4096},           {100, 4097},
      {2, 2},         {12288, 4096},       {6, 4},
      {20000, 10000}, {4000, 200},         {4090, 4},
      {size - 1, 4},  {size - 4096, 4096}, {size - 5000, 4096},
      {3, 1}};
  for (const auto& [offset, length] : views) {
    SCOPED_TRACE(std::to_string(offset) + " " + std::to_string(length));
    const ByteSpan view = source.View(offset, length);
    ASSERT_EQ(view.size, std::min<std::uint64_t>(length, size - offset));
    EXPECT_TRUE(std::equal(view.data, view.data + view.size, bytes.begin() + offset));
  }
}

TEST(FileByteSource, BytesStillThereAfterAFileShrankCanBeViewed) {
  // The first page is read whole: its end being gone is no fault of a view
  // within it, but bytes asked for that are gone are, there and further on.
  QTemporaryDir folder;
  const std::string path = folder.path().toStdString() + "/shrinking.jpg";
  const Bytes bytes = Numbered(300 * 1024);
  WriteAll(path, bytes);
  FileByteSource source(path);
  // The source took its size when it was opened, so these offsets still lie within the file as it
  // knows it.
  ASSERT_EQ(::truncate(path.c_str(), 1000), 0);
  // The second view takes bytes 996 to 999, the last four that are left.
  for (const std::uint64_t offset : {std::uint64_t{2}, std::uint64_t{996}}) {
    const ByteSpan view = source.View(offset, 4);
    ASSERT_EQ(view.size, 4u);
    EXPECT_TRUE(std::equal(view.data, view.data + view.size, bytes.begin() + offset));
  }
  // Two of the four bytes are still there, yet a shorter view would be wrong: views are cut only
  // at the size known from opening, and bytes missing before it are an error.
  EXPECT_THROW(source.View(998, 4), std::runtime_error);
  EXPECT_THROW(source.View(200 * 1024, 4), std::runtime_error);
}

TEST(FileByteSource, FileThatShrinksWhileItIsWalkedIsUnreadable) {
  QTemporaryDir folder;
  const std::string path = folder.path().toStdString() + "/shrinking.jpg";
  std::size_t comment = 0;
  WriteAll(path, LongFile(comment));
  FileByteSource source(path);
  // Leaves 196608 bytes, so the walk starts on data that is there and runs into the missing part
  // later.
  ASSERT_EQ(::truncate(path.c_str(), 3 * 0x10000), 0);
  JpgFile jpg;
  try {
    jpg.ScanMarkers(source);
    // Reached only if the walk ends normally, which would pass off a partial list of markers as
    // the whole file's.
    ADD_FAILURE() << "walked a file that shrank";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("\"" + path + "\""), std::string::npos);
    EXPECT_NE(std::string(error.what()).find("shrank"), std::string::npos) << error.what();
  }
}

TEST(ReportJson, OffsetsHoldInALargeFileReadWhereTheWalkLands) {
  QTemporaryDir folder;
  const std::string path = folder.path().toStdString() + "/long.jpg";
  // The marked segments, the long ones, then a comment with the needle far
  // into the file.
  std::size_t comment = 0;
  // LongFile sets the variable to the offset of the comment segment, which the last two checks
  // build on.
  WriteAll(path, LongFile(comment));
  const QJsonObject object = ParseLine(
      scan::ReportJson(scan::ScanFile(scan::ScanTarget{path, ""}, scan::ScanContext("Photoshop"))));
  const QJsonArray segments = object["segments"].toArray();
  ASSERT_EQ(segments.size(), 3);
  EXPECT_EQ(segments[0].toObject()["first_hit"], QJsonValue(17));
  // The cast is needed because QJsonValue has no constructor for std::size_t, and the conversion
  // would be ambiguous.
  EXPECT_EQ(segments[2].toObject()["offset"], QJsonValue(static_cast<qint64>(comment)));
  // Hits are counted from the start of the file, not of the segment. The comment's text begins
  // four bytes after its offset, behind two bytes of marker and two of length.
  EXPECT_EQ(segments[2].toObject()["first_hit"], QJsonValue(static_cast<qint64>(comment + 4)));
}

}  // namespace
