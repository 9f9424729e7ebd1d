/*
 * Runs the scanner on files made for each case and checks its exit status, results and messages.
 * The ScanProcessTest cases start the program in the fixture's folder through Scan, or through
 * RunScanWith when a shell redirection has to close or replace a descriptor. The status is 0 when
 * no trace is found, 1 when one is, and 2 when something could not be read or written or the
 * command line is wrong, with 2 outranking 1. SameAsWindowTest drives the application's form over
 * the same pictures and holds the scanner's text against the pane's. The last tests call
 * RunScanner directly and list the libraries the program needs.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>

#include "ScanTestSupport.h"
#include "TestSupport.h"
#include "scan/Scanner.h"

namespace {

using scan_test_support::kMarkedFile;
using scan_test_support::Lines;
using scan_test_support::ParseLine;
using scan_test_support::RunScan;
using scan_test_support::RunScanWith;
using scan_test_support::ScanProcessTest;
using scan_test_support::ScanRun;
using testing_support::Fixture;
using testing_support::PaneLines;
using testing_support::ReadAll;
using testing_support::ShippedLanguageFile;
using testing_support::Text;
using testing_support::WindowTest;
using testing_support::WriteAll;

// The program as a process

struct StatusRow {
  const char* name;
  std::vector<const char*> files;  // made in the folder: clean, found, text, missing, fifo
  int status;
  // Whether a message is expected on standard error. If so, the bad file has to come first in
  // files, because the test looks for files[0] in the message.
  bool complains;
};

// The worst result decides, not the last: a missing file followed by one with a trace gives 2, and
// text.jpg followed by found.jpg gives 1.
const StatusRow kStatusRows[] = {
    {"clean", {"clean.jpg"}, 0, false},
    {"found", {"clean.jpg", "found.jpg"}, 1, false},
    // A file that is no JPEG is counted on its own, and hides no trace.
    {"not a JPEG", {"text.jpg", "found.jpg"}, 1, false},
    {"only not a JPEG", {"text.jpg", "clean.jpg"}, 0, false},
    {"missing", {"missing.jpg", "found.jpg"}, 2, true},
    {"FIFO", {"fifo.jpg", "clean.jpg"}, 2, true},
};

void PrintTo(const StatusRow& row, std::ostream* out) {
  *out << row.name;
}

// The parameter comes from WithParamInterface because ScanProcessTest is already a GoogleTest
// fixture; TestWithParam would bring in a second testing::Test base.
class StatusTable : public ScanProcessTest, public testing::WithParamInterface<StatusRow> {};

TEST_P(StatusTable, ExitStatusSaysTheWorstThatWasFound) {
  const StatusRow& row = GetParam();
  // The files are made for every row, but only those the row names reach the command line.
  Copy("Nikon.jpg", "clean.jpg");
  Copy("PhotoMechanic.jpg", "found.jpg");
  WriteAll(Path("text.jpg"), std::string("no picture here\n"));
  ASSERT_EQ(::mkfifo(Path("fifo.jpg").c_str(), 0644), 0);
  QStringList arguments = {"--json"};
  for (const char* file : row.files) {
    arguments << QString::fromStdString(file);
  }
  const ScanRun run = Scan(arguments);
  EXPECT_EQ(run.status, row.status) << run.err;
  EXPECT_EQ(!run.err.empty(), row.complains) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), row.files.size());  // the scan goes on past a bad file
  // Results keep the order of the command line, unreadable files included. The size check above
  // must be an ASSERT, since this loop uses the output's line number as an index into row.files.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(ParseLine(lines[i])["path"].toString().toStdString(), row.files[i]);
  }
  if (row.complains) {
    EXPECT_NE(run.err.find(std::string("\"") + row.files[0] + "\""), std::string::npos) << run.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, StatusTable, testing::ValuesIn(kStatusRows),
                         testing_support::RowName());

TEST_F(ScanProcessTest, FolderIsWalkedInNameOrderWithoutFollowingLinksToFolders) {
  MakeFolder("pictures");
  MakeFolder("pictures/b");
  MakeFolder("pictures/b/deep");
  Copy("Nikon.jpg", "pictures/b/deep/Clean.JPEG");
  Copy("PhotoMechanic.jpg", "pictures/a.jpg");
  Copy("XMP.jpg", "pictures/c.Jpg");
  WriteAll(Path("pictures/notes.txt"), std::string("not walked: the name decides\n"));
  Copy("Nikon.jpg", "pictures/b/copy.jpeg.bak");
  // This link leads back to pictures. If it were followed, a.jpg would turn up again as
  // pictures/b/loop/a.jpg, and so on at each further level.
  ASSERT_EQ(::symlink("..", Path("pictures/b/loop").c_str()), 0);
  // A link to a file is scanned, and reported under the link's own path. The target is relative to
  // the link's folder, so it means pictures/a.jpg.
  ASSERT_EQ(::symlink("../a.jpg", Path("pictures/b/link.jpg").c_str()), 0);

  const ScanRun run = Scan({"--json", "pictures"});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.err, "");
  std::vector<std::string> paths;
  for (const std::string& line : Lines(run.out)) {
    paths.push_back(ParseLine(line)["path"].toString().toStdString());
  }
  EXPECT_EQ(paths, (std::vector<std::string>{"pictures/a.jpg", "pictures/b/deep/Clean.JPEG",
                                             "pictures/b/link.jpg", "pictures/c.Jpg"}));
}

TEST_F(ScanProcessTest, FileNamedOnTheCommandLineIsScannedWhateverItsName) {
  // The ending matters only for files met while walking a folder.
  Copy("PhotoMechanic.jpg", "picture.bin");
  const ScanRun run = Scan({"--json", "picture.bin"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(ParseLine(run.out)["found"], QJsonValue(true));
}

TEST_F(ScanProcessTest, NameThatIsNotUtf8IsReadBackFromItsJson) {
  MakeFolder("in");
  // In UTF-8 the byte E9 opens a three-byte sequence, and the dot after it cannot continue one, so
  // the name is invalid.
  const std::string name = "caf\xE9.jpg";
  Copy("Nikon.jpg", "in/" + name);
  const ScanRun run = Scan({"--json", "in"});
  EXPECT_EQ(run.status, 0) << run.err;
  const QJsonObject object = ParseLine(run.out);
  // JSON text has to be Unicode, so the bad byte becomes U+FFFD, written here as EF BF BD. That
  // loses the original byte, which is why path_bytes gives the whole path in hexadecimal as well.
  EXPECT_EQ(object["path"].toString(), QString::fromUtf8("in/caf\xEF\xBF\xBD.jpg"));
  const QByteArray exact = QByteArray::fromHex(object["path_bytes"].toString().toLatin1());
  EXPECT_EQ(exact.toStdString(), "in/" + name);
}

TEST_F(ScanProcessTest, SeveralJobsKeepTheOrderOfOneJob) {
  MakeFolder("many");
  const jpeg::Bytes found = ReadAll(Fixture("ExifTool.jpg"));
  const jpeg::Bytes clean = ReadAll(Fixture("Nikon.jpg"));
  // Sizes differ, so that some files finish before others that came first.
  for (int i = 0; i < 120; ++i) {
    jpeg::Bytes file = i % 3 == 0 ? found : clean;
    // Appends zero bytes after the picture, in amounts that jump about: 7919 for i = 1, 197975 for
    // i = 25, but only 5894 for i = 26. The product stays below a million, so it fits an int.
    file.resize(file.size() + static_cast<std::size_t>((i * 7919) % 200000), 0);
    // Starting at 1000 gives each name four digits, so name order is number order. Plain numbers
    // would put 10 before 2.
    WriteAll(Path("many/" + std::to_string(1000 + i) + ".jpg"), file);
  }
  const ScanRun one = Scan({"--json", "-j", "1", "many"});
  const ScanRun eight = Scan({"--json", "-j", "8", "many"});
  EXPECT_EQ(one.status, 1);
  EXPECT_EQ(eight.status, 1);
  ASSERT_EQ(Lines(one.out).size(), 120u);
  // Compares the whole output byte for byte; the loop below then checks that the shared order is
  // the right one.
  EXPECT_EQ(eight.out, one.out);
  const std::vector<std::string> lines = Lines(eight.out);
  for (int i = 0; i < 120; ++i) {
    EXPECT_EQ(ParseLine(lines[i])["path"].toString().toStdString(),
              "many/" + std::to_string(1000 + i) + ".jpg");
  }
}

TEST_F(ScanProcessTest, UnreadableFolderIsNamedAndTheWalkGoesOn) {
  MakeFolder("top");
  Copy("Nikon.jpg", "top/a.jpg");
  Copy("Nikon.jpg", "z.jpg");
  const ScanRun run = Scan({"--json", "nowhere", "top", "z.jpg"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("\"nowhere\""), std::string::npos) << run.err;
  // One line each for nowhere, top/a.jpg and z.jpg: a path that does not exist still gets its JSON
  // line.
  EXPECT_EQ(Lines(run.out).size(), 3u);
}

TEST_F(ScanProcessTest, WrongCommandLineSaysWhatIsWrong) {
  const ScanRun run = Scan({"--lang", "DE", "x.jpg"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("--lang takes EN or RU"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("--help"), std::string::npos);

  // Help that was asked for is a result, so it goes to standard output with status 0, while a
  // wrong command line is reported on standard error with 2.
  const ScanRun help = Scan({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: tessaroll-scan"), std::string::npos);
}

// What the world does to the process

TEST_F(ScanProcessTest, ClosedStandardDescriptorsNeverTakeResultsOrHang) {
  Copy("PhotoMechanic.jpg", "found.jpg");
  // A newly opened file gets the lowest free descriptor. With 1 or 2 closed, a picture opened for
  // scanning could take that number, and results or messages would then go to the picture.
  const ScanRun bothClosed = RunScanWith("1>&- 2>&-", {"--json", "found.jpg"}, folder_.path());
  EXPECT_EQ(bothClosed.status, 2);
  EXPECT_EQ(bothClosed.out, "");

  const ScanRun outClosed = RunScanWith("1>&-", {"--json", "found.jpg"}, folder_.path());
  EXPECT_EQ(outClosed.status, 2);
  EXPECT_NE(outClosed.err.find("cannot write the results"), std::string::npos) << outClosed.err;

  // Without standard error only the messages are lost. Both results still arrive, and the 2 comes
  // from missing.jpg.
  const ScanRun errClosed =
      RunScanWith("2>&-", {"--json", "found.jpg", "missing.jpg"}, folder_.path());
  EXPECT_EQ(errClosed.status, 2);
  ASSERT_EQ(Lines(errClosed.out).size(), 2u);
  EXPECT_EQ(ParseLine(Lines(errClosed.out)[0])["found"], QJsonValue(true));
  EXPECT_EQ(ParseLine(Lines(errClosed.out)[1])["readable"], QJsonValue(false));
  // The picture must still equal its fixture after all three runs, which shows that no output was
  // written into it.
  EXPECT_EQ(ReadAll(Path("found.jpg")), ReadAll(Fixture("PhotoMechanic.jpg")));
}

TEST_F(ScanProcessTest, FullDiskStopsTheScanWithAMessage) {
  MakeFolder("many");
  for (int i = 0; i < 300; ++i) {
    Copy("Nikon.jpg", "many/" + std::to_string(1000 + i) + ".jpg");
  }
  // On Linux /dev/full opens normally and fails each write with "No space left on device", so the
  // error shows only once output is really written.
  const ScanRun run = RunScanWith(">/dev/full", {"--json", "many"}, folder_.path());
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("cannot write the results: No space left on device"), std::string::npos)
      << run.err;
}

TEST_F(ScanProcessTest, ControlBytesInANameCannotForgeALineOrSteerTheTerminal) {
  WriteAll(Path("language.dat"), ReadAll(ShippedLanguageFile()));
  MakeFolder("in");
  const std::string name = "a\nb\x1b[2J.jpg";
  Copy("Nikon.jpg", "in/" + name);
  // The two names test the two streams. The one in the folder exists and reaches the results; the
  // other is never made, so it reaches the error message, carrying the sequence that sets a
  // terminal's title.
  const ScanRun run = Scan({"--color=never", "in", "in/gone\x1b]0;x\x07.jpg"});
  EXPECT_EQ(run.status, 2) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  // An unescaped newline in the name would make two lines here. The missing file adds none,
  // because in the text form it appears only in the message.
  ASSERT_EQ(lines.size(), 1u) << run.out;
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(lines[0].rfind("in/a\\nb\\x1b[2J.jpg ", 0), 0u) << lines[0];
  EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
  EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
  EXPECT_NE(run.err.find("in/gone\\x1b]0;x\\x07.jpg"), std::string::npos) << run.err;
}

TEST_F(ScanProcessTest, FifoAndTerminalBehindJpegNamesAreNeverOpened) {
  MakeFolder("in");
  // A FIFO without a writer: opening it for reading would block the scan.
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0644), 0);
  // The links carry .jpg names so that the walk picks them up. What counts is the kind of file the
  // link leads to, not its name.
  ASSERT_EQ(::symlink(Path("fifo").c_str(), Path("in/fifo.jpg").c_str()), 0);
  ASSERT_EQ(::symlink("/dev/tty", Path("in/tty.jpg").c_str()), 0);
  // Naming fifo directly covers the other way in, where no name filter applies. The three lines
  // are the two links and this one.
  const ScanRun run = Scan({"--json", "in", "fifo"});
  EXPECT_EQ(run.status, 2);
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 3u);
  for (const std::string& line : lines) {
    EXPECT_EQ(ParseLine(line)["readable"], QJsonValue(false)) << line;
  }
  EXPECT_NE(run.err.find("not a regular file"), std::string::npos) << run.err;
}

// Same verdicts as the window, in both languages

class SameAsWindowTest : public WindowTest, public testing::WithParamInterface<int> {};

TEST_P(SameAsWindowTest, ScannerWritesTheLinesTheWindowWrites) {
  const int language = GetParam();
  const jpeg::Bytes shipped = ReadAll(ShippedLanguageFile());
  WriteAll(InFolder("language.dat"), shipped);
  WriteAll(InFolder("marked.jpg"), kMarkedFile);
  app::TForm1& form = StartWindow();
  ASSERT_TRUE(errors_.empty()) << errors_[0];
  form.ComboBox1->Pick(language);
  const std::string files[] = {Fixture("PhotoMechanic.jpg"), Fixture("ExifTool.jpg"),
                               Fixture("XMP.jpg"), Fixture("Nikon.jpg"), InFolder("marked.jpg")};
  // The scanner gets its language from the text the window shows, so both sides work in the same
  // one.
  QStringList arguments = {"--lang", QString::fromStdString(form.ComboBox1->Text())};
  std::string windowText;
  for (const std::string& file : files) {
    LoadFile(file);
    ASSERT_TRUE(errors_.empty()) << errors_[0];
    // The pane keeps the lines of earlier files, so this marks where the next file's lines begin.
    const std::size_t before = PaneLines(form).size();
    form.Button2->Click();
    const auto pane = PaneLines(form);
    ASSERT_GT(pane.size(), before);
    // The scanner leads each file's block with the verdict, the pane's last
    // line for the file, and follows it with the lines above it.
    windowText += pane.back().text + "\n";
    for (std::size_t i = before; i + 1 < pane.size(); ++i) {
      windowText += pane[i].text + "\n";
    }
    arguments << QString::fromStdString(file);
  }
  // The same language file as the window's, named: the scanner trusts none
  // in the folder it stands in.
  const ScanRun run = RunScan(QStringList{"--captions", "language.dat"} + arguments,
                              QString::fromStdString(InFolder("")));
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.out, windowText);
  // Equal texts alone could both lack the language's words, so the label's caption has to appear
  // in them.
  EXPECT_NE(windowText.find(form.Label5->Caption()), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Languages, SameAsWindowTest, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(info.param == 0 ? "EN" : "RU");
                         });

// A plain TEST_F on the parameterised fixture runs once and has no parameter, so it must not call
// GetParam().
TEST_F(SameAsWindowTest, VersionIsTheWindowsTitleFromTheScannersOwnRecord) {
  app::TForm1& form = StartWindow();
  const ScanRun run = RunScan({"--version"}, QString::fromStdString(InFolder("")));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "tessaroll-scan 0.9.0.40\n" + form.Caption() + "\n");
  EXPECT_EQ(run.out, "tessaroll-scan 0.9.0.40\nTessaroll v0.9.0.40 by Brenmoor \xC2\xA9 2019\n");
}

// The record is the one linked into the running program (the tests carry the
// program's), never read from a file; a record's absence is pinned with the
// record's other cases.
TEST(RunScanner, VersionComesFromTheRecordLinkedIntoTheRunningProgram) {
  scan::ScanEnvironment environment;
  // A picture stands in for the program here. If the version were read from the file at this path,
  // the expected text could not come out.
  environment.programPath = Fixture("Nikon.jpg");
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(scan::RunScanner({"--version"}, environment, out, err), 0);
  EXPECT_EQ(out.str(), "tessaroll-scan 0.9.0.40\nTessaroll v0.9.0.40 by Brenmoor \xC2\xA9 2019\n");
  EXPECT_EQ(err.str(), "");
}

// The scanner draws no window, so it is linked without the toolkit.
TEST(ScannerProgram, LinksNoQtLibrary) {
  QProcess ldd;
  // ldd also lists libraries that are needed only by other libraries, so an indirect use of Qt
  // would show too.
  ldd.start(QStringLiteral("ldd"), {QStringLiteral(TESSAROLL_SCAN)});
  // This also returns false if ldd could not be started, so the exit code below is read only after
  // a real run.
  ASSERT_TRUE(ldd.waitForFinished(30000));
  ASSERT_EQ(ldd.exitCode(), 0);
  const QString libraries = QString::fromLocal8Bit(ldd.readAllStandardOutput());
  // A listing that names the C library is a real one.
  EXPECT_TRUE(libraries.contains(QStringLiteral("libc.so"))) << libraries.toStdString();
  EXPECT_FALSE(libraries.contains(QStringLiteral("libQt"))) << libraries.toStdString();
}

}  // namespace
