/*
 * Checks where the words around a file's score come from, at two levels. Table rows feed small
 * language files straight to scan::ReadVerdictWording and compare the two strings it returns. The
 * LanguageFileTest cases run whole scans, either in this process through RunHere, with a program
 * path inside the test's folder, or as the real program through the fixture's Scan. Pictures and
 * language files have to be in that folder before the run.
 */
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ScanTestSupport.h"
#include "TestSupport.h"
#include "analysis/ImageAnalysis.h"
#include "scan/Scanner.h"
#include "scan/Wording.h"
#include "support/CustomException.h"

namespace {

using scan_test_support::ParseLine;
using scan_test_support::ScanProcessTest;
using scan_test_support::ScanRun;
using testing_support::WriteAll;

// The report's words

struct WordingRow {
  const char* name;
  const char* file;
  const char* language;
  // Expected result. Words from a record keep the space in front of them, while a label without a
  // record gives its bare name, as "Label3" does below.
  analysis::VerdictWording wording;
};

// Label5 supplies afterName and Label3 supplies afterScore. The first two rows share one text, so
// only the language asked for turns " scored" and " points" into " X" and " Y".
const WordingRow kWordingRows[] = {
    {"chosen language only",
     "EN Label5 scored\nRU Label5 X\nEN Label3 points\nRU Label3 Y\n",
     "EN",
     {" scored", " points"}},
    {"Russian",
     "EN Label5 scored\nRU Label5 X\nEN Label3 points\nRU Label3 Y\n",
     "RU",
     {" X", " Y"}},
    {"last record wins",
     "EN Label5 first\nEN Label5 second\nEN Label3 .\n",
     "EN",
     {" second", " ."}},
    {"label without a record keeps its designer text",
     "EN Label5 scored\n",
     "EN",
     {" scored", "Label3"}},
    {"names are exact", "EN label5 scored\nEN Label3 points\n", "EN", {"Label5", " points"}},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// WordingRow.
void PrintTo(const WordingRow& row, std::ostream* out) {
  *out << row.name;
}

class WordingTable : public testing::TestWithParam<WordingRow> {};

TEST_P(WordingTable, TakesTheVerdictWordsAsTheWindowsLabelsGetThem) {
  const WordingRow& row = GetParam();
  // Deletes the folder and its contents when it goes out of scope, so it must outlive the read
  // below.
  QTemporaryDir folder;
  const std::string file = folder.path().toStdString() + "/words.dat";
  WriteAll(file, std::string(row.file));
  const analysis::VerdictWording wording = scan::ReadVerdictWording(file, row.language);
  EXPECT_EQ(wording.afterName, row.wording.afterName);
  EXPECT_EQ(wording.afterScore, row.wording.afterScore);
}

INSTANTIATE_TEST_SUITE_P(Files, WordingTable, testing::ValuesIn(kWordingRows),
                         testing_support::RowName());

TEST(ReadVerdictWording, MalformedFileThrowsAsForTheWindow) {
  QTemporaryDir folder;
  const std::string file = folder.path().toStdString() + "/words.dat";
  // The bad record is not for the language asked for, and still the read throws instead of
  // skipping it.
  WriteAll(file, std::string("DE Label5 scored\n"));
  EXPECT_THROW(scan::ReadVerdictWording(file, "EN"), support::CustomException);
}

class LanguageFileTest : public ScanProcessTest {
 protected:
  // The scanner run in this process, as if it lay in a folder without a
  // language file.
  int RunHere(const std::vector<std::string>& arguments, std::string& out, std::string& err) {
    scan::ScanEnvironment environment;
    // Nothing has to exist at this path. It only decides where a language file is looked for:
    // beside it and in ../share/tessaroll.
    environment.programPath = Path("bin/tessaroll-scan");
    std::ostringstream outStream;
    std::ostringstream errStream;
    const int status = scan::RunScanner(arguments, environment, outStream, errStream);
    // Both strings are replaced, not appended to, so a test can pass the same pair to a second
    // run.
    out = outStream.str();
    err = errStream.str();
    return status;
  }
};

TEST_F(LanguageFileTest, NoLanguageFileNamesThePlacesLookedIn) {
  Copy("Nikon.jpg", "clean.jpg");
  std::string out;
  std::string err;
  EXPECT_EQ(RunHere({Path("clean.jpg")}, out, err), 2);
  EXPECT_EQ(out, "");
  EXPECT_NE(err.find("\"" + Path("bin/language.dat") + "\""), std::string::npos) << err;
  EXPECT_NE(err.find("\"" + Path("bin/../share/tessaroll/language.dat") + "\""), std::string::npos)
      << err;

  // JSON lines carry no verdict words, so the same scan succeeds without a language file.
  EXPECT_EQ(RunHere({"--json", Path("clean.jpg")}, out, err), 0) << err;
  EXPECT_EQ(ParseLine(out)["score"], QJsonValue(95));
}

TEST_F(LanguageFileTest, InstalledProgramFindsTheInstalledLanguageFile) {
  Copy("Nikon.jpg", "clean.jpg");
  // The path tried is bin/../share/tessaroll, which the system resolves only if bin itself exists.
  MakeFolder("bin");
  MakeFolder("share");
  MakeFolder("share/tessaroll");
  WriteAll(Path("share/tessaroll/language.dat"), std::string("EN Label5 installed\nEN Label3 .\n"));
  std::string out;
  std::string err;
  EXPECT_EQ(RunHere({Path("clean.jpg")}, out, err), 0) << err;
  EXPECT_EQ(out, Path("clean.jpg") + " installed 95 .\n");
}

TEST_F(LanguageFileTest, CurrentFolderIsNeverTrustedCaptionsFileIs) {
  Copy("Nikon.jpg", "clean.jpg");
  // A downloaded folder's own words, trying to clear the screen.
  WriteAll(Path("language.dat"), std::string("EN Label5 safe\x1b[2J\nEN Label3 .\n"));
  MakeFolder("words");
  WriteAll(Path("words/mine.dat"), std::string("EN Label5 mine\nEN Label3 !\n"));
  // The real program has the shipped file beside it, and it wins.
  EXPECT_EQ(Scan({"clean.jpg"}).out, "clean.jpg analysed: authenticity score 95 of 100.\n");
  EXPECT_EQ(Scan({"--captions", "words/mine.dat", "clean.jpg"}).out, "clean.jpg mine 95 !\n");
  // Named, the folder's file is taken, its control bytes shown escaped.
  EXPECT_EQ(Scan({"--captions", "language.dat", "clean.jpg"}).out, "clean.jpg safe\\x1b[2J 95 .\n");

  const ScanRun missing = Scan({"--captions", "words/none.dat", "clean.jpg"});
  // The picture alone would give 0; the 2 comes from the named language file that does not exist.
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("\"words/none.dat\""), std::string::npos) << missing.err;
}

TEST_F(LanguageFileTest, ShippedFileBesideTheProgramIsTheLastResort) {
  Copy("PhotoMechanic.jpg", "found.jpg");
  const ScanRun run = Scan({"found.jpg"});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.out,
            "found.jpg analysed: authenticity score 15 of 100.\n    Photoshop has been found\n");
}

TEST_F(LanguageFileTest, MalformedLanguageFileStopsTheScanWithItsMessage) {
  Copy("Nikon.jpg", "clean.jpg");
  // Language codes are matched by case: "en" is not taken for "EN".
  WriteAll(Path("language.dat"), std::string("en Label5 scored\n"));
  const ScanRun run = Scan({"--captions", "language.dat", "clean.jpg"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("Unknown language"), std::string::npos) << run.err;
}

}  // namespace
