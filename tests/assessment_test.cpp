// One assessment per file: the rules over lists of traces, the files made
// with common tools and real files, and the scanner's JSON, --explain,
// --files-assessed and summary.

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QDir>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>

#include "TestSupport.h"
#include "jpeg/ByteSource.h"
#include "scan/Scanner.h"
#include "traces/Assessment.h"
#include "traces/Editors.h"

namespace {

using testing_support::Fixture;
using testing_support::ReadAll;
using testing_support::WriteAll;
using traces::Assess;
using traces::Assessment;
using traces::AssessmentClass;
using traces::ClassName;
using traces::ClassNamed;
using traces::EditorTable;
using traces::MarkEditors;
using traces::ReadTraces;
using traces::Trace;

// The editor flag is set by hand because the rule table calls Assess directly and never runs
// MarkEditors, which sets it for real files.
Trace Software(const char* where, const char* text, bool editor) {
  Trace trace{"software", where, 10, text};
  trace.editor = editor;
  return trace;
}

const Trace kEditor = Software("EXIF Software", "GIMP 2.10", true);
const Trace kFirmware = Software("EXIF Software", "Ver.1.00", false);
// Not flagged as an editor, like kHistory below, yet the rows expect "edited" for both: for these
// two places the trace itself decides, whatever program it names. An EXIF Software trace without
// the flag, such as kFirmware, counts for nothing.
const Trace kVersionInfo = Software("Photoshop version info", "Some Name", false);
const Trace kHistory = Software("XMP History", "Unknown Tool 1.0", false);
const Trace kQuality{"photoshop-save", "Photoshop JPEG quality", 20, "quality 7, standard"};
const Trace kResized{"dimensions", "EXIF PixelXDimension and frame", 30,
                     "EXIF 64 x 48, image 32 x 24"};
// 48 x 64 is 64 x 48 with its sides swapped, so no pixels were lost, while 32 x 24 in kResized is
// half of each side. The two traces differ only in their text, and the rows expect "likely-edited"
// for this one and "edited" for the other.
const Trace kTurned{"dimensions", "EXIF PixelXDimension and frame", 30,
                    "EXIF 64 x 48, image 48 x 64, turned"};
const Trace kMismatch{"thumbnail-mismatch", "EXIF thumbnail against the image", 40, "differs"};
const Trace kCamera{"camera", "EXIF Make and Model", 50, "NIKON / D70"};
const Trace kLayout{"layout", "segment order", 2, "APP0 APP1"};
const Trace kModified{"modified", "EXIF DateTime and DateTimeOriginal", 60, "a / b"};
const Trace kTrailer{"trailer", "after end of image", 900, "34 bytes"};
// Differs from kTrailer only in its text. Together with a camera trace it must give no evidence,
// where the plain trailer gives "likely-edited".
const Trace kSecondImage{"trailer", "after end of image", 900, "5000 bytes, a second image"};
const Trace kPhotoshopResources{"photoshop-resources", "Photoshop image resources", 70, "0404"};
const Trace kQuantization{"quantization", "DQT", 80, "standard tables, quality 75"};
const Trace kAdobe{"adobe-app14", "APP14 Adobe", 90, "Adobe version 100, transform 1"};

// One case for Assess: the traces it is given, the class it must choose and the traces it must
// name as reasons. The reasons are compared as whole traces and in order, so a row also fixes
// their sequence.
struct RuleRow {
  const char* name;
  std::vector<Trace> traces;
  AssessmentClass assessed;
  std::vector<Trace> reasons;
};

// GoogleTest calls this when it has to show a row. Without it a failure would print the row as raw
// bytes.
void PrintTo(const RuleRow& row, std::ostream* out) {
  *out << row.name;
}

class Rules : public testing::TestWithParam<RuleRow> {};

// The classes are compared by name so that a failure shows readable text instead of an enum value.
// The std::string on one side makes it a comparison of contents.
TEST_P(Rules, DecideTheClassAndItsReasons) {
  const Assessment assessment = Assess(GetParam().traces);
  EXPECT_EQ(ClassName(assessment.assessed), std::string(ClassName(GetParam().assessed)));
  EXPECT_EQ(assessment.reasons, GetParam().reasons);
}

using C = AssessmentClass;

// Reasons keep the order of the input: StrongOnesAllCount passes layout, camera, editor, modified,
// resized, quality and expects editor, resized, quality. A camera trace decides nothing alone, as
// FirmwareIsNoEditor shows, but it turns a layout trace from no evidence into "likely-edited" and
// is then listed as a reason itself.
INSTANTIATE_TEST_SUITE_P(
    Assessment, Rules,
    testing::Values(
        RuleRow{"Nothing", {}, C::kNoEvidence, {}},
        RuleRow{"EditorNamed", {kCamera, kEditor}, C::kEdited, {kEditor}},
        RuleRow{"FirmwareIsNoEditor", {kCamera, kFirmware}, C::kNoEvidence, {}},
        RuleRow{"VersionInfoWhateverItNames", {kVersionInfo}, C::kEdited, {kVersionInfo}},
        RuleRow{"HistoryWhateverItNames", {kHistory}, C::kEdited, {kHistory}},
        RuleRow{"PhotoshopQuality", {kQuality}, C::kEdited, {kQuality}},
        RuleRow{"Resized", {kCamera, kResized}, C::kEdited, {kResized}},
        RuleRow{"ThumbnailMismatch", {kMismatch}, C::kEdited, {kMismatch}},
        // Every strong trace is a reason; the medium ones are not then.
        RuleRow{"StrongOnesAllCount",
                {kLayout, kCamera, kEditor, kModified, kResized, kQuality},
                C::kEdited,
                {kEditor, kResized, kQuality}},
        RuleRow{"LayoutInACameraFile", {kLayout, kCamera}, C::kLikelyEdited, {kLayout, kCamera}},
        RuleRow{"LayoutWithoutACamera", {kLayout, kQuantization}, C::kNoEvidence, {}},
        RuleRow{"Modified", {kCamera, kModified}, C::kLikelyEdited, {kModified}},
        RuleRow{"Trailer", {kTrailer}, C::kLikelyEdited, {kTrailer}},
        RuleRow{"SecondImageIsACamerasOwn", {kCamera, kSecondImage}, C::kNoEvidence, {}},
        RuleRow{"TurnedIsOnlyRewritten", {kCamera, kTurned}, C::kLikelyEdited, {kTurned}},
        // The verdict's own trace is not a reason: many tools write IPTC in
        // a "Photoshop 3.0" block.
        RuleRow{"ResourcesAloneAreNoEvidence",
                {kPhotoshopResources, kAdobe, kQuantization},
                C::kNoEvidence,
                {}}),
    testing_support::RowName());

TEST(AssessmentClass, NamesGoBothWays) {
  for (const C assessed : {C::kEdited, C::kLikelyEdited, C::kNoEvidence}) {
    EXPECT_EQ(ClassNamed(ClassName(assessed)), assessed);
  }
  // Names are matched exactly: one capital letter is enough to miss, and the empty name belongs to
  // no class.
  EXPECT_FALSE(ClassNamed("Edited"));
  EXPECT_FALSE(ClassNamed(""));
}

// ---------------------------------------------------------------- files

std::string Made(const std::string& name) {
  return std::string(TESSAROLL_EDITED_DIR) + "/" + name;
}

// Takes a file through the whole chain. MarkEditors has to run between reading and assessing,
// because Assess counts an EXIF Software trace only when its editor flag is set; without that step
// a file that names GIMP there would lose its reason. The bytes stay in a named local so that they
// outlive the source, which is built on a span of them.
Assessment AssessFile(const std::string& path) {
  const jpeg::Bytes bytes = ReadAll(path);
  jpeg::MemoryByteSource source{jpeg::ByteSpan(bytes)};
  std::vector<Trace> traceList = ReadTraces(source);
  MarkEditors(traceList, EditorTable::Shipped());
  return Assess(traceList);
}

TEST(AssessedFiles, EditsWithCommonToolsAndRealFiles) {
  struct File {
    std::string path;
    C assessed;
    // One entry per reason, in order and with repeats: ExifTool.jpg has five reasons, and three of
    // them are of kind "software".
    std::vector<std::string> reasonKinds;
  };
  const std::vector<File> files = {
      {Made("original.jpg"), C::kNoEvidence, {}},
      // Resized by ImageMagick with its EXIF kept.
      {Made("resized.jpg"), C::kEdited, {"dimensions"}},
      // Re-saved at the same size: ImageMagick puts JFIF before EXIF.
      {Made("resaved.jpg"), C::kLikelyEdited, {"layout", "camera"}},
      {Made("appended.jpg"), C::kLikelyEdited, {"trailer"}},
      // GIMP names itself; the test images' maker shrank the picture too
      // (EXIF 0 x 0 says nothing), and DateTime is later.
      {Fixture("GE.jpg"), C::kEdited, {"software"}},
      {Fixture("ExifTool.jpg"),
       C::kEdited,
       {"software", "dimensions", "software", "software", "photoshop-save"}},
      // IPTC in a "Photoshop 3.0" block, and IPTC again after the image.
      {Fixture("PhotoMechanic.jpg"), C::kLikelyEdited, {"trailer"}},
  };
  for (const File& f : files) {
    SCOPED_TRACE(f.path);
    const Assessment assessment = AssessFile(f.path);
    EXPECT_EQ(ClassName(assessment.assessed), std::string(ClassName(f.assessed)));
    std::vector<std::string> kinds;
    for (const Trace& reason : assessment.reasons) {
      kinds.push_back(reason.kind);
    }
    EXPECT_EQ(kinds, f.reasonKinds);
  }
}

// ---------------------------------------------------------------- scanner

class AssessingScan : public testing::Test {
 protected:
  // Lays out one file for each class and one that is no JPEG. The letters a to d matter: the tests
  // expect the scanner's lines in the order of the names, so lines[0] belongs to the resized
  // picture and lines[3] to the text file.
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    QDir().mkpath(QString::fromStdString(Path("in")));
    WriteAll(Path("in/a-resized.jpg"), ReadAll(Made("resized.jpg")));
    WriteAll(Path("in/b-resaved.jpg"), ReadAll(Made("resaved.jpg")));
    WriteAll(Path("in/c-original.jpg"), ReadAll(Made("original.jpg")));
    WriteAll(Path("in/d-text.jpg"), std::string("not a picture"));
  }
  std::string Path(const std::string& name) const {
    return folder_.path().toStdString() + "/" + name;
  }
  // Runs the scanner inside the test process. The arguments are taken by value so that the folder
  // can be added behind the options. Each call replaces out and err, so a test has to look at them
  // before it runs the scanner again.
  int Run(std::vector<std::string> arguments) {
    scan::ScanEnvironment environment;
    environment.programPath = std::string(TESSAROLL_SCAN);
    std::ostringstream outStream;
    std::ostringstream errStream;
    arguments.push_back(Path("in"));
    const int status = scan::RunScanner(arguments, environment, outStream, errStream);
    out = outStream.str();
    err = errStream.str();
    return status;
  }
  // Splits out at its newlines. The newline that ends the last line adds no empty entry, and an
  // empty out gives an empty list. Output made with -0 has no newlines to split at and is compared
  // whole instead.
  std::vector<std::string> OutLines() const {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
      lines.push_back(line);
    }
    return lines;
  }

  // GoogleTest builds a new fixture for each test, so each one gets its own folder, and
  // QTemporaryDir deletes it when the fixture goes.
  QTemporaryDir folder_;
  std::string out;
  std::string err;
};

TEST_F(AssessingScan, JsonHasOneAssessmentPerFileAndNothingElseChanges) {
  ASSERT_EQ(Run({"--json"}), 0) << err;
  const std::vector<std::string> lines = OutLines();
  ASSERT_EQ(lines.size(), 4u);
  const std::vector<const char*> classes = {"edited", "likely-edited", "no-evidence"};
  for (std::size_t i = 0; i < 3; ++i) {
    // ordered_json keeps the members in the order of the text. Plain json sorts them by name, and
    // the check of the last member below would then say nothing about where the scanner wrote it.
    const auto line = nlohmann::ordered_json::parse(lines[i]);
    ASSERT_TRUE(line.contains("assessment")) << lines[i];
    EXPECT_EQ(line["assessment"]["class"], classes[i]);
    // Each reason as it stands in the traces.
    for (const auto& reason : line["assessment"]["reasons"]) {
      EXPECT_NE(std::find(line["traces"].begin(), line["traces"].end(), reason),
                line["traces"].end())
          << reason.dump();
    }
    // The last member: every other stands as it did.
    EXPECT_EQ(std::prev(line.end()).key(), "assessment");
  }
  const auto resized = nlohmann::json::parse(lines[0]);
  ASSERT_EQ(resized["assessment"]["reasons"].size(), 1u);
  EXPECT_EQ(resized["assessment"]["reasons"][0]["kind"], "dimensions");
  EXPECT_TRUE(nlohmann::json::parse(lines[3])["assessment"].is_null());
  // Without the traces, no assessment either: nothing is read for it.
  ASSERT_EQ(Run({"--json", "--no-traces"}), 0) << err;
  for (const std::string& line : OutLines()) {
    EXPECT_FALSE(nlohmann::json::parse(line).contains("assessment")) << line;
  }
}

// a-resized.jpg scores 95 and is still assessed as edited: the score and the assessment are
// separate results, and neither changes the other here.
TEST_F(AssessingScan, ExplainLeadsEachJpegsIndentedLinesWithTheAssessment) {
  ASSERT_EQ(Run({"--explain", "--captions", TESSAROLL_LANGUAGE_FILE}), 0) << err;
  const std::vector<std::string> lines = OutLines();
  // Three JPEGs with a verdict line and an assessment line each make at least 3 x 2 = 6 lines; the
  // indented lines for traces come on top.
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0], Path("in/a-resized.jpg") + " analysed: authenticity score 95 of 100.");
  EXPECT_EQ(
      lines[1],
      "    assessment: edited (EXIF PixelXDimension and frame: EXIF 120 x 80, image 60 x 40)");
  // Gives the index of a whole line, or lines.size() when it is absent. The ASSERT_LT on the index
  // plus one then fails before lines is read out of range. The later files are searched for
  // because the number of trace lines above them is not fixed.
  const auto at = [&lines](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) - lines.begin();
  };
  const auto resaved = at(Path("in/b-resaved.jpg") + " analysed: authenticity score 95 of 100.");
  ASSERT_LT(resaved + 1, static_cast<long>(lines.size()));
  // Several reasons are joined with "; ", each as its place, a colon and its text, in the order in
  // which Assess gives them.
  EXPECT_EQ(lines[resaved + 1],
            "    assessment: likely-edited (segment order: APP0 APP1; EXIF Make and Model: "
            "FUJIFILM / FinePixS1Pro)");
  const auto original = at(Path("in/c-original.jpg") + " analysed: authenticity score 95 of 100.");
  ASSERT_LT(original + 1, static_cast<long>(lines.size()));
  EXPECT_EQ(lines[original + 1], "    assessment: no-evidence");
  // The report without --explain is as it was.
  ASSERT_EQ(Run({"--captions", TESSAROLL_LANGUAGE_FILE}), 0) << err;
  EXPECT_EQ(out.find("assessment"), std::string::npos) << out;
}

TEST_F(AssessingScan, FilesAssessedListsTheNamesOfItsClasses) {
  ASSERT_EQ(Run({"--files-assessed", "edited"}), 0) << err;
  EXPECT_EQ(out, Path("in/a-resized.jpg") + "\n");
  // Repeating the option adds a class. The names still follow the folder and not the options:
  // no-evidence is asked for first, yet b-resaved.jpg, which is likely-edited, comes first.
  ASSERT_EQ(Run({"--files-assessed", "no-evidence", "--files-assessed", "likely-edited", "-0"}), 0)
      << err;
  // The zero is appended as a char. As a string literal it would add nothing, since a C string
  // ends at its first zero byte.
  EXPECT_EQ(out, Path("in/b-resaved.jpg") + '\0' + Path("in/c-original.jpg") + '\0');
  // "clean" is not the name of a class, and the other rows combine the option with another kind of
  // output. -l is tried on both sides, so the clash must be noticed in either order.
  for (const std::vector<std::string>& wrong :
       {std::vector<std::string>{"--files-assessed", "clean"},
        std::vector<std::string>{"--files-assessed", "edited", "-l"},
        std::vector<std::string>{"-l", "--files-assessed", "edited"},
        std::vector<std::string>{"--json", "--files-assessed", "edited"}}) {
    // Wrong usage gives status 2, leaves out empty and puts a message that names an option on err.
    EXPECT_EQ(Run(wrong), 2) << wrong[0];
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find("--"), std::string::npos) << err;
  }
}

// The counts overlap: the 4 files are 3 clean and 1 not JPEG, and the same 3 clean ones are split
// again into 1 edited, 1 likely-edited and 1 no-evidence.
TEST_F(AssessingScan, SummaryCountsEachClassWhenTheScanAssessed) {
  ASSERT_EQ(Run({"--json", "--summary"}), 0) << err;
  EXPECT_NE(err.find(": 4 files scanned: 0 with trace, 3 clean, 1 not JPEG, 0 unreadable, 1 "
                     "edited, 1 likely-edited, 1 no-evidence, "),
            std::string::npos)
      << err;
  ASSERT_EQ(Run({"--json", "--no-traces", "--summary"}), 0) << err;
  EXPECT_NE(err.find(", 0 unreadable, "), std::string::npos) << err;
  // This also rules out "likely-edited", which contains the same word.
  EXPECT_EQ(err.find("edited"), std::string::npos) << err;
}

}  // namespace
