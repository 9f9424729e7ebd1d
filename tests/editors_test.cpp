// Which programs are editors: the table's patterns, the shipped table over the
// software that real files name, and the scanner's --editors.

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>

#include "TestSupport.h"
#include "scan/Scanner.h"
#include "traces/Editors.h"

namespace {

using testing_support::Fixture;
using testing_support::ReadAll;
using testing_support::WriteAll;

// One software name and whether the table should call it an editor; the first field only labels
// the row.
struct NameRow {
  const char* name;
  const char* software;
  bool editor;
};

// Lets GoogleTest show a failing row by its label.
void PrintTo(const NameRow& row, std::ostream* out) {
  *out << row.name;
}

class TablePatterns : public testing::TestWithParam<NameRow> {};

TEST_P(TablePatterns, MatchWholeWordsInAnyCase) {
  // The table mixes a comment, an empty line, a pattern with spaces around it, and patterns
  // holding punctuation, a space and UTF-8. The last literal is split because a hex escape takes
  // every hex digit that follows, and the "d" of "diteur" is one.
  const traces::EditorTable table = traces::EditorTable::FromText(
      "# a comment line\n\n  Photos  \nPaint.NET\nCapture One\nGIMP\n\xC3\xA9"
      "diteur\n");
  EXPECT_EQ(table.Names(GetParam().software), GetParam().editor);
}

// A pattern counts only where no letter or digit touches it: "GIMP2" and "MyGIMP" fail, while
// "gimp 2.10" passes. In "Photoshopped in Photos" the first occurrence runs on into more letters,
// so the search has to go on to the second. The X before the two-byte letter checks the same rule
// for a pattern that starts outside ASCII.
INSTANTIATE_TEST_SUITE_P(
    Editors, TablePatterns,
    testing::Values(
        NameRow{"Alone", "Photos", true}, NameRow{"AfterAWord", "Apple Photos", true},
        NameRow{"BeforeAVersion", "Photos 5.0", true}, NameRow{"AnyCase", "gimp 2.10", true},
        NameRow{"NotInsideAWord", "Adobe Photoshop 7.0", false},
        NameRow{"NotAfterLetters", "MyGIMP", false}, NameRow{"DigitsAreWordsToo", "GIMP2", false},
        NameRow{"PunctuationInThePattern", "paint.net 4.3", true},
        NameRow{"WordsInThePattern", "Capture One 23 Windows", true},
        NameRow{"SecondPlaceCounts", "Photoshopped in Photos", true},
        NameRow{"NotUtf8Inside",
                "X\xC3\xA9"
                "diteur",
                false},
        NameRow{"Utf8Pattern",
                "\xC3\xA9"
                "diteur 2",
                true},
        NameRow{"CommentIsNoPattern", "a comment line", false}, NameRow{"Nothing", "", false}),
    testing_support::RowName());

// A table without a single pattern, one with a control character inside a pattern, and a file that
// cannot be read all throw, so none of them passes for a table that matches nothing.
TEST(EditorTable, RefusesWhatIsNoTable) {
  EXPECT_THROW(traces::EditorTable::FromText("# only comments\n\n"), std::runtime_error);
  EXPECT_THROW(traces::EditorTable::FromText("GIMP\nPhoto\x1bshop\n"), std::runtime_error);
  EXPECT_THROW(traces::EditorTable::FromFile("/nonexistent/editors.txt"), std::runtime_error);
}

// The shipped table over every software name of the real files: the cameras'
// firmware and phones' system versions are not editors; Photoshop and GIMP are.
TEST(EditorTable, ShippedTableOverRealFilesSoftware) {
  const traces::EditorTable shipped = traces::EditorTable::FromFile(TESSAROLL_EDITOR_TABLE);
  // The labels stay empty because these rows run in a loop, where the trace shows the software
  // name instead.
  const std::vector<NameRow> rows = {
      {"", "Adobe Photoshop 7.0", true},
      {"", "Adobe Photoshop", true},
      {"", "GIMP 2.6.3", true},
      {"", "Adobe Photoshop Lightroom Classic 12.0 (Windows)", true},
      {"", "Digital Camera FinePix2400Zoom Ver1.70", false},
      {"", "E775v1.3u", false},
      {"", "HDR+ 1.0.570503588zd", false},
      {"", "10.0.2", false},
      {"", "clark_retus-user 5.1.1 LPH23.116-18 18 release-keys", false},
      {"", "Common_dll v8.0.6b1", false},
      {"", "K10D Ver 1.30", false},
      {"", "Photo Mechanic", false},
      {"", "ExifTool", false},
  };
  for (const NameRow& row : rows) {
    SCOPED_TRACE(row.software);
    // Each name is put to both tables, so a built-in copy that judges one of these names
    // differently from the file is noticed.
    EXPECT_EQ(shipped.Names(row.software), row.editor);
    // The table built in is the shipped file's.
    EXPECT_EQ(traces::EditorTable::Shipped().Names(row.software), row.editor);
  }
}

// Scans a copy of one picture from a temporary folder that plays the installation's root. Each
// test puts tables into that folder and reads the effect from the picture's single software trace.
class EditorOption : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    // The tests rely on this picture naming GIMP: its flag is true under a table that lists GIMP
    // and false under one that does not.
    WriteAll(Path("ge.jpg"), ReadAll(Fixture("GE.jpg")));
  }
  std::string Path(const std::string& name) const {
    return folder_.path().toStdString() + "/" + name;
  }
  // The scanner in this process, as if installed in bin/ of the folder.
  int Run(const std::vector<std::string>& arguments) {
    scan::ScanEnvironment environment;
    // No program is put at this path. It only tells the scanner where it is installed, and so
    // where to look for a table.
    environment.programPath = Path("bin/tessaroll-scan");
    std::ostringstream outStream;
    std::ostringstream errStream;
    const int status = scan::RunScanner(arguments, environment, outStream, errStream);
    // Both are replaced at every run, so the checks after a call see that run alone.
    out = outStream.str();
    err = errStream.str();
    return status;
  }
  // The editor flag of each software trace of the one JSON line.
  std::vector<bool> EditorFlags() const {
    // Reads the output of the latest Run, which must have been given --json and one file: text
    // after the first JSON value would make the parser throw.
    std::vector<bool> flags;
    const nlohmann::json line = nlohmann::json::parse(out);
    EXPECT_TRUE(line.contains("traces")) << out;
    for (const auto& trace : line["traces"]) {
      if (trace["kind"] == "software") {
        flags.push_back(trace["editor"].get<bool>());
      } else {
        // Only software traces carry the flag; on another kind the key must be missing, not false.
        EXPECT_FALSE(trace.contains("editor")) << trace.dump();
      }
    }
    return flags;
  }

  QTemporaryDir folder_;
  std::string out;
  std::string err;
};

TEST_F(EditorOption, TableFoundBesideTheProgramOrBuiltIn) {
  // None beside it: the built-in table names GIMP.
  EXPECT_EQ(Run({"--json", Path("ge.jpg")}), 0) << err;
  EXPECT_EQ(EditorFlags(), std::vector<bool>{true});
  QDir().mkpath(QString::fromStdString(Path("bin")));
  // This table lacks GIMP, so the flag turning from true to false shows that it replaces the
  // built-in one and is not added to it.
  WriteAll(Path("bin/editors.txt"), std::string("Nothing Of The Kind\n"));
  EXPECT_EQ(Run({"--json", Path("ge.jpg")}), 0) << err;
  EXPECT_EQ(EditorFlags(), std::vector<bool>{false});
}

TEST_F(EditorOption, NamedTableReplacesTheOthers) {
  // From bin/tessaroll-scan this is ../share/tessaroll, the second place for an installed table.
  QDir().mkpath(QString::fromStdString(Path("share/tessaroll")));
  WriteAll(Path("share/tessaroll/editors.txt"), std::string("GIMP\n"));
  EXPECT_EQ(Run({"--json", Path("ge.jpg")}), 0) << err;
  EXPECT_EQ(EditorFlags(), std::vector<bool>{true});
  WriteAll(Path("mine.txt"), std::string("# mine\nSomething Else\n"));
  EXPECT_EQ(Run({"--json", "--editors", Path("mine.txt"), Path("ge.jpg")}), 0) << err;
  // GIMP is still listed in the share folder's table, so false means the named table was used
  // alone.
  EXPECT_EQ(EditorFlags(), std::vector<bool>{false});
}

TEST_F(EditorOption, UnusableTableStopsTheScanWithNothingWritten) {
  WriteAll(Path("empty.txt"), std::string("# nothing\n"));
  // One table exists but holds no pattern, the other does not exist. Both must end the run with
  // status 2 before any output, with the table's path in the message.
  for (const std::string& table : {Path("empty.txt"), Path("missing.txt")}) {
    SCOPED_TRACE(table);
    EXPECT_EQ(Run({"--json", "--editors", table, Path("ge.jpg")}), 2);
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find(table), std::string::npos) << err;
  }
  // A scan that reads no trace needs no table.
  EXPECT_EQ(Run({"--json", "--no-traces", "--editors", Path("missing.txt"), Path("ge.jpg")}), 0)
      << err;
}

}  // namespace
