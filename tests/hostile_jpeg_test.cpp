/*
 * Checks damaged and misleading JPEG files against the verdicts listed for them in hostile.tsv.
 * The list is first compared with the folder, so that neither can hold a file the other lacks.
 * Then each file goes twice through the analysis: once by calling the signature check, the marker
 * scan and the scoring directly, and once through the window by loading the file and clicking the
 * button. Both ways must give the listed verdict and the listed number of kept segments. The
 * window test uses one window for all files, so its counts are relative to what the pane already
 * shows.
 */
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "analysis/ImageAnalysis.h"
#include "analysis/ReportTexts.h"
#include "app/SystemObjects.h"
#include "jpeg/FileLoad.h"
#include "jpeg/JpgFile.h"

namespace {

using testing_support::PaneLines;
using testing_support::ReadAll;
using testing_support::WindowTest;

const char kNotAJpeg[] = "not a JPEG";

// One file made by tests/hostile/make_hostile.py, as its hostile.tsv lists it.
struct HostileJpeg {
  std::string name;
  std::string verdict;  // the score, or kNotAJpeg
  // The number of segments that must be in the markers after the scan.
  std::size_t kept = 0;
  std::string pins;

  std::string Path() const { return std::string(TESSAROLL_HOSTILE_DIR) + "/" + name; }
};

std::vector<HostileJpeg> HostileJpegs() {
  std::ifstream list(std::string(TESSAROLL_HOSTILE_DIR) + "/hostile.tsv");
  std::vector<HostileJpeg> files;
  std::string line;
  while (std::getline(list, line)) {
    std::istringstream fields(line);
    HostileJpeg file;
    std::string kept;
    std::getline(fields, file.name, '\t');
    std::getline(fields, file.verdict, '\t');
    std::getline(fields, kept, '\t');
    // Read up to the line end and not to a tab, so this last field may hold tabs itself.
    std::getline(fields, file.pins);
    // Throws on a line whose third field is no number, a blank line included, so a malformed list
    // fails the test that reads it.
    file.kept = std::stoul(kept);
    files.push_back(file);
  }
  return files;
}

// The verdict that the analysis gives the bytes, by the steps of "Analyse image".
std::string VerdictOf(const jpeg::Bytes& bytes, jpeg::JpgFile& jpg) {
  // Returns before the scan, so jpg is left as it came in; the caller must scan it itself if it
  // wants the markers.
  if (jpeg::IsJpegSignature(bytes) != 1) {
    return kNotAJpeg;
  }
  jpg.ScanMarkers(bytes);
  return std::to_string(
      analysis::ImageScore(analysis::FindInMarkers(jpg, bytes, analysis::kEditorTraceText)));
}

TEST(HostileJpeg, EveryMadeFileIsListedOnce) {
  std::set<std::string> made;
  for (const auto& entry : std::filesystem::directory_iterator(TESSAROLL_HOSTILE_DIR)) {
    if (entry.path().extension() == ".jpg") {
      made.insert(entry.path().filename().string());
    }
  }
  std::set<std::string> listed;
  for (const HostileJpeg& file : HostileJpegs()) {
    EXPECT_TRUE(listed.insert(file.name).second) << file.name << " is listed twice";
  }
  // Two empty sets would be equal too; the lower limit keeps the comparison below from passing on
  // nothing.
  EXPECT_GE(listed.size(), 11u);
  EXPECT_EQ(listed, made);
}

TEST(HostileJpeg, EachGetsItsVerdictAndKeepsItsSegments) {
  for (const HostileJpeg& file : HostileJpegs()) {
    SCOPED_TRACE(file.name + ": " + file.pins);
    const jpeg::Bytes bytes = ReadAll(file.Path());
    jpeg::JpgFile jpg;
    EXPECT_EQ(VerdictOf(bytes, jpg), file.verdict);
    if (file.verdict == kNotAJpeg) {
      // Never walked by the analysis; the walk must still hold up.
      jpg.ScanMarkers(bytes);
    }
    EXPECT_EQ(jpg.markers.size(), file.kept);
    // A JPEG segment's length field has two bytes, hence the limit on each segment. The sum must
    // also fit in the file, which fails if the scan keeps bytes twice or makes them up.
    std::size_t keptBytes = 0;
    for (const auto& marker : jpg.markers) {
      EXPECT_LE(marker->data.size(), 0xFFFFu);
      keptBytes += marker->data.size();
    }
    EXPECT_LE(keptBytes, bytes.size());
  }
}

class HostileJpegWindowTest : public WindowTest {
 protected:
  std::string Verdict(const std::string& path, const std::string& score) {
    return path + Window().Label5->Caption() + " " + score + Window().Label3->Caption();
  }
};

TEST_F(HostileJpegWindowTest, LoadAndAnalyseGiveTheSameVerdicts) {
  app::TForm1& form = StartWindow();
  for (const HostileJpeg& file : HostileJpegs()) {
    SCOPED_TRACE(file.name + ": " + file.pins);
    // The window lives on through all the files, so the errors of one would otherwise count
    // against the next.
    errors_.clear();
    const std::string path = file.Path();
    const std::size_t before = PaneLines(form).size();
    LoadFile(path);
    if (file.verdict == kNotAJpeg) {
      // The preview refuses it after its load line; nothing is kept for analysis.
      EXPECT_EQ(errors_.size(), 1u);
      EXPECT_EQ(PaneLines(form).size(), before + 1);
      EXPECT_NE(app::CurrentFileName, path);
      continue;
    }
    // The picture is damaged beyond showing, yet the file is kept for analysis.
    EXPECT_TRUE(errors_.empty()) << errors_[0];
    ASSERT_TRUE(form.Button2->Enabled());
    form.Button2->Click();
    EXPECT_TRUE(errors_.empty());
    const auto lines = PaneLines(form);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().text, Verdict(path, file.verdict));
    // Counted from before the load: with 4 lines there, a score of 15 must leave 7 and another
    // score 6.
    EXPECT_EQ(lines.size(), before + (file.verdict == "15" ? 3 : 2));
    EXPECT_EQ(app::CurrentJpg.markers.size(), file.kept);
  }
}

}  // namespace
