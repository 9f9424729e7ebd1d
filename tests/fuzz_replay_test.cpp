/*
 * Replays fixed inputs through the fuzz targets' checks as ordinary tests, so that what a target
 * once found is checked again without a fuzzer. A check takes the bytes of one input and returns a
 * text; the empty text means that everything held. The inputs come from a folder of finds for each
 * target, from the fixtures and from folders of files that the build makes. Most tests hand over
 * whole files, while the last one cuts the fixtures into segments first and gives those to the
 * segment readers. The path or index is traced, so that a failure names its input.
 */
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "fuzz/InputChecks.h"
#include "jpeg/ByteSource.h"
#include "jpeg/HeaderWalk.h"
#include "traces/Traces.h"

namespace {

using fuzz::CheckExifTraces;
using fuzz::CheckImageResourceTraces;
using fuzz::CheckLanguageReading;
using fuzz::CheckMarkerWalk;
using fuzz::CheckPreviewDecoding;
using fuzz::CheckReportThumbnail;
using fuzz::CheckStructureReaders;
using fuzz::CheckThumbnailComparison;
using fuzz::CheckTraceReading;
using fuzz::CheckXmpTraces;
using testing_support::Fixture;
using testing_support::ReadAll;
using testing_support::ShippedLanguageFile;

// The files in a folder, the notes about them left out.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> files;
  // A target without finds may have no folder at all. directory_iterator would throw on it, so a
  // missing folder counts as an empty one.
  if (!std::filesystem::is_directory(folder)) {
    return files;
  }
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().extension() != ".md") {
      files.push_back(entry.path().string());
    }
  }
  return files;
}

const char* const kFixtures[] = {"ExifTool.jpg", "GE.jpg", "Nikon.jpg", "PhotoMechanic.jpg",
                                 "XMP.jpg"};

std::string FoundBy(const std::string& target) {
  return std::string(TESSAROLL_FUZZ_REGRESSIONS) + "/" + target;
}

// The .jpg files of a folder the build makes, added to `files`.
void AddJpegsIn(const std::string& folder, std::vector<std::string>& files) {
  for (const std::string& made : FilesIn(folder)) {
    if (made.size() > 4 && made.compare(made.size() - 4, 4, ".jpg") == 0) {
      files.push_back(made);
    }
  }
}

// The JPEG files a target's checks replay: what it found, the fixtures and the
// hostile files the build makes.
std::vector<std::string> JpegsFor(const std::string& target) {
  std::vector<std::string> files = FilesIn(FoundBy(target));
  for (const char* fixture : kFixtures) {
    files.push_back(Fixture(fixture));
  }
  AddJpegsIn(TESSAROLL_HOSTILE_DIR, files);
  return files;
}

TEST(FuzzReplay, JpegsPassTheMarkerWalkChecks) {
  const std::vector<std::string> files = JpegsFor("marker_walk");
  // The five fixtures alone cannot reach this number, so they do not pass the test by themselves
  // when the made files are absent.
  ASSERT_GT(files.size(), 10u);
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    EXPECT_EQ(CheckMarkerWalk(ReadAll(file)), "");
  }
}

TEST(FuzzReplay, LanguageFilesPassTheReadingChecks) {
  std::vector<std::string> files = FilesIn(FoundBy("language_file"));
  // Added apart from the finds, so that the loop has an input even when their folder is empty.
  files.push_back(ShippedLanguageFile());
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    EXPECT_EQ(CheckLanguageReading(ReadAll(file)), "");
  }
}

TEST(FuzzReplay, JpegsPassTheTraceReadingChecks) {
  const std::vector<std::string> files = JpegsFor("trace_reading");
  ASSERT_GT(files.size(), 10u);
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    EXPECT_EQ(CheckTraceReading(ReadAll(file)), "");
  }
}

TEST(FuzzReplay, JpegsPassTheReportThumbnailChecks) {
  const std::vector<std::string> files = JpegsFor("report_thumbnail");
  ASSERT_GT(files.size(), 10u);
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    EXPECT_EQ(CheckReportThumbnail(ReadAll(file)), "");
  }
}

TEST(FuzzReplay, JpegsPassTheThumbnailComparisonChecks) {
  std::vector<std::string> files = JpegsFor("thumbnail_check");
  AddJpegsIn(TESSAROLL_THUMBNAILS_DIR, files);
  ASSERT_GT(files.size(), 20u);
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    EXPECT_EQ(CheckThumbnailComparison(ReadAll(file)), "");
  }
}

TEST(FuzzReplay, JpegsPassThePreviewDecodingChecks) {
  std::vector<std::string> files = JpegsFor("preview_decoding");
  AddJpegsIn(TESSAROLL_PREVIEWS_DIR, files);
  // A higher limit than for the shared list, since the preview files are to be in it as well:
  // AddJpegsIn adds nothing, and reports nothing, when its folder is missing.
  ASSERT_GT(files.size(), 40u);
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    EXPECT_EQ(CheckPreviewDecoding(ReadAll(file)), "");
  }
}

// Every reader gets every segment, as the fuzz targets share their seeds.
TEST(FuzzReplay, SegmentsPassEveryTraceReadersChecks) {
  std::vector<jpeg::Bytes> segments;
  for (const char* fixture : kFixtures) {
    const jpeg::Bytes file = ReadAll(Fixture(fixture));
    jpeg::MemoryByteSource source{jpeg::ByteSpan(file)};
    jpeg::WalkHeader(
        source,
        [](std::uint8_t code) {
          // Asks for the application segments (0xE0 to 0xEF), the quantisation tables (0xDB) and
          // the baseline frame header (0xC0).
          return (code >= 0xE0 && code <= 0xEF) || code == 0xDB || code == 0xC0;
        },
        [&segments](const jpeg::HeaderSegment& segment) {
          // The bytes are copied out because the list outlives both the file and the source, which
          // end with this turn of the loop.
          segments.emplace_back(segment.bytes.data, segment.bytes.data + segment.bytes.size);
        });
  }
  for (const char* target :
       {"exif_traces", "image_resource_traces", "xmp_traces", "structure_traces"}) {
    for (const std::string& file : FilesIn(FoundBy(target))) {
      // A find goes in whole, without a header walk: it is taken as the bytes of one segment.
      segments.push_back(ReadAll(file));
    }
  }
  ASSERT_GT(segments.size(), 10u);
  for (std::size_t i = 0; i < segments.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(CheckExifTraces(segments[i]), "");
    EXPECT_EQ(CheckImageResourceTraces(segments[i]), "");
    EXPECT_EQ(CheckXmpTraces(segments[i]), "");
    EXPECT_EQ(CheckStructureReaders(segments[i]), "");
  }
}

}  // namespace
