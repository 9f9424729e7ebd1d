#include <cctype>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QImage>

#include "TestSupport.h"
#include "analysis/ImageAnalysis.h"
#include "app/SystemObjects.h"
#include "jpeg/JpgFile.h"
#include "ui/Colour.h"

namespace {

using analysis::AnalysisReport;
using analysis::FindInMarkers;
using analysis::FirstHitInMarker;
using analysis::NotJpegReport;
using analysis::ReportLine;
using analysis::VerdictWording;
using app::CurrentJpg;
using app::TForm1;
using jpeg::BaseMarker;
using jpeg::Bytes;
using jpeg::CommentMarker;
using jpeg::JpgFile;
using jpeg::kCommentMarker;
using support::clBtnFace;
using support::clRed;
using testing_support::Fixture;
using testing_support::Join;
using testing_support::PaneColour;
using testing_support::PaneLines;
using testing_support::ReadAll;
using testing_support::Text;
using testing_support::WindowTest;
using testing_support::WriteAll;

struct SearchRow {
  const char* name;
  Bytes file;
  bool found;
};

const SearchRow kSearchRows[] = {
    {"in APP13",
     Join({{0xFF, 0xD8},              // start of image
           {0xFF, 0xED, 0x00, 0x0F},  // APP13, length 15
           Text("8BIMPhotoshop"),     //   13 bytes
           {0xFF, 0xD9}}),            // end of image
     true},
    {"in a comment",
     Join({{0xFF, 0xD8},              // start of image
           {0xFF, 0xFE, 0x00, 0x0B},  // COM, length 11
           Text("Photoshop"),         //   exactly the needle
           {0xFF, 0xD9}}),            // end of image
     true},
    {"in two segments",
     Join({{0xFF, 0xD8},              // start of image
           {0xFF, 0xED, 0x00, 0x0B},  // APP13, length 11
           Text("Photoshop"),         //   the needle
           {0xFF, 0xFE, 0x00, 0x0B},  // COM, length 11
           Text("Photoshop"),         //   the needle again
           {0xFF, 0xD9}}),            // end of image
     true},
    {"only in APP1",
     Join({{0xFF, 0xD8},              // start of image
           {0xFF, 0xE1, 0x00, 0x0B},  // APP1, length 11
           Text("Photoshop"),         //   not a kept segment
           {0xFF, 0xD9}}),            // end of image
     false},
    {"only in scan data",
     Join({{0xFF, 0xD8},                    // start of image
           {0xFF, 0xFE, 0x00, 0x03, 0x61},  // COM "a"
           {0xFF, 0xDA, 0x00, 0x02},        // SOS, length 2
           Text("Photoshop"),               // scan data, walked as codes and lengths
           {0xFF, 0xD9}}),                  // end of image
     false},
    {"only behind the end of image",
     Join({{0xFF, 0xD8},                    // start of image
           {0xFF, 0xFE, 0x00, 0x03, 0x61},  // COM "a"
           {0xFF, 0xD9},                    // end of image
           Text("Photoshop")}),             // trailing bytes
     false},
    {"in small letters",
     Join({{0xFF, 0xD8},              // start of image
           {0xFF, 0xFE, 0x00, 0x0B},  // COM, length 11
           Text("photoshop"),         //   another letter case
           {0xFF, 0xD9}}),            // end of image
     false},
    {"in capital letters",
     Join({{0xFF, 0xD8},              // start of image
           {0xFF, 0xED, 0x00, 0x0B},  // APP13, length 11
           Text("PHOTOSHOP"),         //   another letter case
           {0xFF, 0xD9}}),            // end of image
     false},
    {"segment shorter than the needle",
     Join({{0xFF, 0xD8},              // start of image
           {0xFF, 0xFE, 0x00, 0x08},  // COM, length 8: keeps "Photos" only
           Text("Photoshop")}),       //   the file goes on with "hop"
     false},
    {"cut segment shorter than the needle",
     Join({{0xFF, 0xD8},              // start of image
           {0xFF, 0xED, 0x00, 0x40},  // APP13, length 64
           Text("Photo")}),           //   but the file ends here
     false},
    {"split over two segments",
     Join({{0xFF, 0xD8},              // start of image
           {0xFF, 0xED, 0x00, 0x07},  // APP13, length 7
           Text("Photo"),             //   first half
           {0xFF, 0xFE, 0x00, 0x06},  // COM, length 6
           Text("shop"),              //   second half
           {0xFF, 0xD9}}),            // end of image
     false},
    {"no kept segment",
     Join({{0xFF, 0xD8},                    // start of image
           {0xFF, 0xE0, 0x00, 0x04, 0, 0},  // APP0, length 4
           {0xFF, 0xD9}}),                  // end of image
     false},
};

void PrintTo(const SearchRow& row, std::ostream* out) {
  *out << row.name;
}

class SearchTable : public testing::TestWithParam<SearchRow> {};

TEST_P(SearchTable, FindsTheNeedleOnlyWholeInsideOneKeptSegment) {
  const SearchRow& row = GetParam();
  JpgFile jpg;
  jpg.ScanMarkers(row.file);
  EXPECT_EQ(FindInMarkers(jpg, row.file, "Photoshop"), row.found);
}

INSTANTIATE_TEST_SUITE_P(Files, SearchTable, testing::ValuesIn(kSearchRows),
                         testing_support::RowName());

const Bytes kCommentWithNeedle = Join({{0xFF, 0xD8},              // start of image
                                       {0xFF, 0xFE, 0x00, 0x0B},  // COM, length 11
                                       Text("Photoshop"),         //   the needle
                                       {0xFF, 0xD9}});            // end of image

TEST(FindInMarkers, NeedleIsTrimmedButTheCallersTextStays) {
  JpgFile jpg;
  jpg.ScanMarkers(kCommentWithNeedle);
  const std::string padded = "  Photoshop\t\r\n";
  EXPECT_TRUE(FindInMarkers(jpg, kCommentWithNeedle, padded));
  EXPECT_EQ(padded, "  Photoshop\t\r\n");
  EXPECT_FALSE(FindInMarkers(jpg, kCommentWithNeedle, "Photo shop"));
}

TEST(FindInMarkers, GivesFalseWithoutBytesOrWithoutSegments) {
  JpgFile jpg;
  jpg.ScanMarkers(kCommentWithNeedle);
  ASSERT_TRUE(FindInMarkers(jpg, kCommentWithNeedle, "Photoshop"));
  EXPECT_FALSE(FindInMarkers(jpg, Bytes{}, "Photoshop"));
  const JpgFile empty;
  EXPECT_FALSE(FindInMarkers(empty, kCommentWithNeedle, "Photoshop"));
}

TEST(FirstHitInMarker, GivesWhereTheTrimmedNeedleFirstStandsInTheSegment) {
  CommentMarker marker(kCommentMarker);
  marker.data = Join({{0x00, 0x18}, Text("xxPhotoshopPhotoshop")});
  EXPECT_EQ(FirstHitInMarker(marker, " Photoshop\n"), std::optional<std::size_t>(4));
  EXPECT_EQ(FirstHitInMarker(marker, "photoshop"), std::nullopt);
  marker.data = Text("Photosho");
  EXPECT_EQ(FirstHitInMarker(marker, "Photoshop"), std::nullopt);
}

TEST(AnalysisReport, ScoreIsLoweredOnceWhenTheNeedleIsFound) {
  const VerdictWording wording{" scored", " points"};
  EXPECT_EQ(AnalysisReport("/p/a.jpg", "Photoshop", false, wording),
            (std::vector<ReportLine>{{"/p/a.jpg scored 95 points", clBtnFace}}));
  EXPECT_EQ(AnalysisReport("/p/a.jpg", "Photoshop", true, wording),
            (std::vector<ReportLine>{{"    Photoshop has been found", clRed},
                                     {"/p/a.jpg scored 15 points", clBtnFace}}));
}

TEST(AnalysisReport, NotAJpegIsOneRedLine) {
  EXPECT_EQ(NotJpegReport("/p/b.jpg"),
            (std::vector<ReportLine>{{"/p/b.jpg not recognized as jpg image", clRed}}));
  EXPECT_EQ(NotJpegReport(""), (std::vector<ReportLine>{{" not recognized as jpg image", clRed}}));
}

class AnalyseTest : public WindowTest {
 protected:
  // The verdict line as the window builds it from its hidden labels.
  std::string Verdict(const std::string& fileName, int score) {
    return fileName + Window().Label5->Caption() + " " + std::to_string(score) +
           Window().Label3->Caption();
  }

  void ExpectLines(std::size_t from, const std::vector<ReportLine>& expected) {
    const auto lines = PaneLines(Window());
    ASSERT_EQ(lines.size(), from + expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(lines[from + i].text, expected[i].text);
      EXPECT_EQ(lines[from + i].colour, PaneColour(Window(), expected[i].colour));
    }
  }

  // Loads the file, which must be kept for analysis, and presses "Analyse
  // image"; gives how many lines the pane held before the analysis.
  std::size_t LoadAndAnalyse(const std::string& path) {
    LoadFile(path);
    EXPECT_TRUE(errors_.empty()) << errors_[0];
    EXPECT_TRUE(Window().Button2->Enabled());
    const std::size_t before = PaneLines(Window()).size();
    Window().Button2->Click();
    EXPECT_TRUE(errors_.empty());
    return before;
  }

  std::vector<ReportLine> FoundReport(const std::string& fileName) {
    return {{"    Photoshop has been found", clRed}, {Verdict(fileName, 15), clBtnFace}};
  }
};

TEST_F(AnalyseTest, RealFilesGetTheirVerdict) {
  struct Row {
    const char* file;
    bool found;
  };
  const Row rows[] = {
      {"PhotoMechanic.jpg", true},  // Photoshop resource block in APP13
      {"ExifTool.jpg", true},       // the same, beside a comment
      {"XMP.jpg", false},           // Photoshop named only in APP1
      {"Nikon.jpg", false},         // straight from the camera
  };
  StartWindow();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    const std::string path = Fixture(row.file);
    const std::size_t before = LoadAndAnalyse(path);
    if (row.found) {
      ExpectLines(before, FoundReport(path));
    } else {
      ExpectLines(before, {{Verdict(path, 95), clBtnFace}});
    }
  }
}

TEST_F(AnalyseTest, SecondClickWritesTheSameLinesAgain) {
  TForm1& form = StartWindow();
  const std::string path = Fixture("PhotoMechanic.jpg");
  LoadFile(path);
  form.Button2->Click();
  form.Button2->Click();
  EXPECT_TRUE(errors_.empty());
  std::vector<ReportLine> twice = FoundReport(path);
  const std::vector<ReportLine> once = twice;
  twice.insert(twice.end(), once.begin(), once.end());
  ExpectLines(1, twice);
}

TEST_F(AnalyseTest, NeedleInTwoSegmentsIsReportedOnce) {
  // A camera picture that an editor has marked twice before its own segments.
  const Bytes camera = ReadAll(Fixture("Nikon.jpg"));
  const Bytes marked = Join({{0xFF, 0xD8},              // start of image
                             {0xFF, 0xFE, 0x00, 0x0B},  // COM, length 11
                             Text("Photoshop"),         //   the needle
                             {0xFF, 0xED, 0x00, 0x0B},  // APP13, length 11
                             Text("Photoshop"),         //   the needle again
                             Bytes(camera.begin() + 2, camera.end())});
  const std::string path = InFolder("marked.jpg");
  WriteAll(path, marked);
  TForm1& form = StartWindow();
  LoadFile(path);
  ASSERT_TRUE(errors_.empty()) << errors_[0];
  form.Button2->Click();
  EXPECT_EQ(CurrentJpg.markers.size(), 2u);
  ExpectLines(1, FoundReport(path));
}

TEST_F(AnalyseTest, ClickWalksTheKeptFileIntoCurrentJpg) {
  TForm1& form = StartWindow();
  LoadFile(Fixture("ExifTool.jpg"));
  EXPECT_TRUE(CurrentJpg.markers.empty());  // loading alone does not walk
  form.Button2->Click();
  ASSERT_EQ(CurrentJpg.markers.size(), 3u);
  EXPECT_EQ(CurrentJpg.markers[0]->code, 0xFFEDu);
  EXPECT_EQ(CurrentJpg.markers[2]->code, 0xFFFEu);
}

TEST_F(AnalyseTest, CaptionsAreReadWhenTheVerdictIsWritten) {
  TForm1& form = StartWindow();
  const std::string path = Fixture("Nikon.jpg");
  LoadFile(path);
  form.Label5->SetCaption(" scored");
  form.Label3->SetCaption(" points");
  form.Button2->Click();
  form.Label5->SetCaption(" оценка");
  form.Label3->SetCaption(" баллов");
  form.Button2->Click();
  ExpectLines(1,
              {{path + " scored 95 points", clBtnFace}, {path + " оценка 95 баллов", clBtnFace}});
}

TEST_F(AnalyseTest, FileWithoutSignatureWhosePreviewFailedNamesTheKeptJpeg) {
  TForm1& form = StartWindow();
  const std::string jpegPath = Fixture("PhotoMechanic.jpg");
  LoadFile(jpegPath);
  form.Button2->Click();
  const BaseMarker* walked = CurrentJpg.markers.at(0).get();

  const std::string text = InFolder("notes.jpg");
  WriteAll(text, std::string("no picture here\n"));
  LoadFile(text);
  ASSERT_EQ(errors_.size(), 1u);  // the preview refused it
  errors_.clear();
  ASSERT_TRUE(form.Button2->Enabled());
  const std::size_t before = PaneLines(form).size();
  form.Button2->Click();

  EXPECT_TRUE(errors_.empty());
  ExpectLines(before, {{jpegPath + " not recognized as jpg image", clRed}});
  ASSERT_EQ(CurrentJpg.markers.size(), 1u);
  EXPECT_EQ(CurrentJpg.markers[0].get(), walked);
}

TEST_F(AnalyseTest, PictureWithoutSignatureGetsOnlyTheRedLine) {
  TForm1& form = StartWindow();
  LoadFile(Fixture("ExifTool.jpg"));
  form.Button2->Click();
  ASSERT_EQ(CurrentJpg.markers.size(), 3u);

  QImage picture(16, 16, QImage::Format_RGB32);
  picture.fill(Qt::green);
  const std::string png = InFolder("drawing.jpg");
  ASSERT_TRUE(picture.save(QString::fromStdString(png), "PNG"));
  LoadFile(png);
  ASSERT_TRUE(errors_.empty()) << errors_[0];
  ASSERT_FALSE(form.Button2->Enabled());
  const std::size_t before = PaneLines(form).size();
  form.Button2->Click();  // disabled: nothing happens
  ASSERT_EQ(PaneLines(form).size(), before);

  form.Button2Click(nullptr);  // the handler makes its own check
  EXPECT_TRUE(errors_.empty());
  ExpectLines(before, {{" not recognized as jpg image", clRed}});
  EXPECT_EQ(CurrentJpg.markers.size(), 3u);
}

// A file of only FF D8 passes the signature test and the preview takes it for
// a blank picture, but holds no segment: its verdict must not be the one of
// the file analysed before it.
struct ShortFileRow {
  const char* name;
  const char* before;  // analysed first, or nothing
};

class ShortFileTest : public AnalyseTest, public testing::WithParamInterface<ShortFileRow> {};

TEST_P(ShortFileTest, FileOfOnlyTheSignatureIsCleanWhateverCameBefore) {
  TForm1& form = StartWindow();
  if (GetParam().before != nullptr) {
    LoadFile(Fixture(GetParam().before));
    form.Button2->Click();
  }
  const std::string path = InFolder("blank.jpg");
  WriteAll(path, Bytes{0xFF, 0xD8});
  const std::size_t before = LoadAndAnalyse(path);
  ExpectLines(before, {{Verdict(path, 95), clBtnFace}});
  EXPECT_TRUE(CurrentJpg.markers.empty());
}

const ShortFileRow kShortFileRows[] = {
    {"after_a_file_with_Photoshop", "PhotoMechanic.jpg"},
    {"after_a_clean_file", "Nikon.jpg"},
    {"after_none", nullptr},
};

INSTANTIATE_TEST_SUITE_P(Loads, ShortFileTest, testing::ValuesIn(kShortFileRows),
                         [](const testing::TestParamInfo<ShortFileRow>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
