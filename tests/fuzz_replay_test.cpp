#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "fuzz/InputChecks.h"

namespace {

using testing_support::Fixture;
using testing_support::ReadAll;
using testing_support::ShippedLanguageFile;

// The files in a folder, the notes about them left out.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> files;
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

std::string FoundBy(const std::string& target) {
  return std::string(TESSAROLL_FUZZ_REGRESSIONS) + "/" + target;
}

TEST(FuzzReplay, JpegsPassTheMarkerWalkChecks) {
  std::vector<std::string> files = FilesIn(FoundBy("marker_walk"));
  for (const char* fixture : {"ExifTool.jpg", "Nikon.jpg", "PhotoMechanic.jpg", "XMP.jpg"}) {
    files.push_back(Fixture(fixture));
  }
  for (const std::string& hostile : FilesIn(TESSAROLL_HOSTILE_DIR)) {
    if (hostile.size() > 4 && hostile.compare(hostile.size() - 4, 4, ".jpg") == 0) {
      files.push_back(hostile);
    }
  }
  ASSERT_GT(files.size(), 10u);
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    EXPECT_EQ(CheckMarkerWalk(ReadAll(file)), "");
  }
}

TEST(FuzzReplay, LanguageFilesPassTheReadingChecks) {
  std::vector<std::string> files = FilesIn(FoundBy("language_file"));
  files.push_back(ShippedLanguageFile());
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    EXPECT_EQ(CheckLanguageReading(ReadAll(file)), "");
  }
}

}  // namespace
