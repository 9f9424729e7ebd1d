// The window's preview decoded on a thread of its own while the file is read:
// it must give what decoding on the caller's thread gives, and turn away
// what is no JPEG file without waiting on it. No window is needed, so these
// run under ThreadSanitizer too.

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "jpeg/PreviewJob.h"

namespace {

using jpeg::DecodeJpegPreviewFile;
using jpeg::PreviewJob;
using jpeg::PreviewOutcome;
using jpeg::PreviewPicture;

constexpr int kWidth = 654;
constexpr int kHeight = 147;
constexpr std::size_t kPixelLimit = std::size_t{256} << 20;
constexpr std::size_t kWorkLimit = std::size_t{1} << 30;

std::string Fixture(const std::string& name) {
  return std::string(TESSAROLL_FIXTURES) + "/" + name;
}

class PreviewJobTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tessaroll-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = folder_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  std::string folder_;
};

// The job's outcome, or a failure naming the file when it waits on it.
std::optional<PreviewOutcome> Outcome(const std::string& path) {
  auto job = std::make_shared<PreviewJob>(path, kWidth, kHeight, kPixelLimit, kWorkLimit);
  std::future<PreviewOutcome> taken = std::async(std::launch::async, [job] { return job->Take(); });
  if (taken.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "the preview's job still waits on " << path;
    // The test process ends with the waiting thread, not with a hang here.
    std::fflush(nullptr);
    std::_Exit(1);
  }
  return taken.get();
}

void ExpectSame(const PreviewPicture& shown, const PreviewPicture& expected) {
  EXPECT_EQ(shown.format, expected.format);
  EXPECT_EQ(shown.width, expected.width);
  EXPECT_EQ(shown.height, expected.height);
  EXPECT_EQ(shown.stride, expected.stride);
  EXPECT_EQ(shown.dots_per_metre_x, expected.dots_per_metre_x);
  EXPECT_EQ(shown.dots_per_metre_y, expected.dots_per_metre_y);
  EXPECT_EQ(shown.icc_profile, expected.icc_profile);
  EXPECT_TRUE(shown.pixels == expected.pixels);
}

// Several jobs at once over real files, one of them grey and small, another
// with an ICC profile: each gives the pixels of its own file.
TEST_F(PreviewJobTest, GivesWhatDecodingHereGives) {
  const std::vector<std::string> names = {"Nikon.jpg", "ExifTool.jpg", "GPS.jpg", "Writer.jpg",
                                          "XMP.jpg"};
  std::vector<std::unique_ptr<PreviewJob>> jobs;
  for (const std::string& name : names) {
    jobs.push_back(
        std::make_unique<PreviewJob>(Fixture(name), kWidth, kHeight, kPixelLimit, kWorkLimit));
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_TRUE(jobs[i]->IsFor(Fixture(names[i]), kWidth, kHeight));
    EXPECT_FALSE(jobs[i]->IsFor(Fixture(names[i]), kWidth + 1, kHeight));
    EXPECT_FALSE(jobs[i]->IsFor(Fixture(names[(i + 1) % names.size()]), kWidth, kHeight));
    const PreviewOutcome outcome = jobs[i]->Take();
    const PreviewOutcome expected =
        DecodeJpegPreviewFile(Fixture(names[i]), kWidth, kHeight, kPixelLimit, kWorkLimit);
    ASSERT_TRUE(outcome.jpeg);
    ASSERT_TRUE(outcome.picture.has_value());
    ASSERT_TRUE(expected.picture.has_value());
    ExpectSame(*outcome.picture, *expected.picture);
  }
}

// What is no JPEG file is the caller's to find, and a JPEG that gives nothing
// to draw is still a JPEG; a FIFO with no writer is turned away, not waited on.
TEST_F(PreviewJobTest, LeavesWhatIsNoJpegFileToTheCaller) {
  const std::string fifo = folder_ + "/pipe.jpg";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(folder_ + "/folder.jpg");
  struct Row {
    const char* what;
    std::string path;
    bool jpeg;
  };
  const Row rows[] = {
      {"a name that is not there", folder_ + "/missing.jpg", false},
      {"a folder", folder_ + "/folder.jpg", false},
      {"a FIFO", fifo, false},
      {"an empty file", Write("empty.jpg", ""), false},
      {"text called .jpg", Write("text.jpg", "not a picture\n"), false},
      {"D8 FF", Write("swapped.jpg", "\xD8\xFF\xE0"), false},
      {"only FF D8", Write("start.jpg", "\xFF\xD8"), true},
      {"FF D8 and a damaged header", Write("header.jpg", "\xFF\xD8\xFF\xC0junk"), true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::optional<PreviewOutcome> outcome = Outcome(row.path);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->jpeg, row.jpeg);
    EXPECT_FALSE(outcome->picture.has_value());
  }
}

// A job dropped before it was taken ends with its thread; one taken twice
// gives nothing the second time.
TEST_F(PreviewJobTest, EndsWhetherTakenOrNot) {
  { const PreviewJob dropped(Fixture("Nikon.jpg"), kWidth, kHeight, kPixelLimit, kWorkLimit); }
  PreviewJob job(Fixture("GPS.jpg"), kWidth, kHeight, kPixelLimit, kWorkLimit);
  EXPECT_TRUE(job.Take().picture.has_value());
  const PreviewOutcome again = job.Take();
  EXPECT_FALSE(again.jpeg);
  EXPECT_FALSE(again.picture.has_value());
}

}  // namespace
