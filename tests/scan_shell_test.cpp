#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cctype>
#include <csignal>

#include <atomic>
#include <chrono>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>

#include "ScanTestSupport.h"
#include "TestSupport.h"
#include "scan/Output.h"

namespace {

using scan_test_support::Lines;
using scan_test_support::ParseLine;
using scan_test_support::RunScanFed;
using scan_test_support::ScanProcessTest;
using scan_test_support::ScanRun;
using testing_support::ReadAll;
using testing_support::WriteAll;

// In the shell: blocks per file, lists in and out, summary and progress

class ShellTest : public ScanProcessTest {
 protected:
  // One file of each kind: two with the trace, one clean, one that is not
  // a JPEG, one that is missing; names with a blank and a line feed.
  void SetUp() override {
    ScanProcessTest::SetUp();
    MakeFolder("in");
    Copy("ExifTool.jpg", "in/a found.jpg");
    Copy("Nikon.jpg", "in/b\nclean.jpg");
    Copy("PhotoMechanic.jpg", "in/c.jpg");
    WriteAll(Path("in/d.jpg"), std::string("no picture here\n"));
    ASSERT_EQ(::symlink("nowhere", Path("in/e.jpg").c_str()), 0);
  }
};

TEST_F(ShellTest, EachFileIsOneBlockLedByItsVerdict) {
  const ScanRun run = Scan({"--explain", "in/c.jpg", "in/a found.jpg", "in/d.jpg"});
  EXPECT_EQ(run.status, 1) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_GE(lines.size(), 6u) << run.out;
  EXPECT_EQ(lines[0], "in/c.jpg analysed: authenticity score 15 of 100.");
  // The assessment is the first indented line, right under the verdict.
  EXPECT_EQ(lines[1], "    assessment: likely-edited (after end of image: 75 bytes)");
  EXPECT_EQ(lines[2], "    Photoshop has been found");
  std::size_t next = 3;
  // PhotoMechanic.jpg says what made it in its own traces, each indented.
  while (next < lines.size() && lines[next].rfind("    ", 0) == 0) {
    ++next;
  }
  ASSERT_LT(next, lines.size());
  EXPECT_EQ(lines[next], "in/a found.jpg analysed: authenticity score 15 of 100.");
  EXPECT_EQ(
      lines[next + 1].rfind("    assessment: edited (EXIF Software: Adobe Photoshop 7.0; ", 0), 0u)
      << lines[next + 1];
  EXPECT_EQ(lines[next + 2], "    Photoshop has been found");
  EXPECT_EQ(lines[next + 3], "    camera  EXIF Make and Model  0xC6  FUJIFILM / FinePix2400Zoom");
  EXPECT_EQ(lines[next + 4], "    software  EXIF Software  0xF0  Adobe Photoshop 7.0");
  EXPECT_EQ(lines.back(), "in/d.jpg not recognized as jpg image");
  EXPECT_EQ(lines.size(), next + 15);  // ExifTool.jpg's assessment and eleven traces
}

struct NamesRow {
  const char* name;
  QStringList options;
  std::string out;
};

const NamesRow kNamesRows[] = {
    {"with trace", {"-l"}, "in/a found.jpg\nin/c.jpg\n"},
    {"with trace, NUL after each", {"-l", "-0"}, std::string("in/a found.jpg\0in/c.jpg\0", 24)},
    {"without trace, control bytes escaped", {"--files-without-trace"}, "in/b\\nclean.jpg\n"},
    {"without trace, bytes as they are",
     {"--files-without-trace", "--null"},
     std::string("in/b\nclean.jpg\0", 15)},
};

void PrintTo(const NamesRow& row, std::ostream* out) {
  *out << row.name;
}

class NamesTable : public ShellTest, public testing::WithParamInterface<NamesRow> {};

TEST_P(NamesTable, OnlyTheNamesAsked) {
  const ScanRun run = Scan(GetParam().options + QStringList{"in"});
  EXPECT_EQ(run.out, GetParam().out);
  EXPECT_EQ(run.status, 2);  // d.jpg is not a JPEG, e.jpg cannot be read
  EXPECT_NE(run.err.find("in/e.jpg"), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Lists, NamesTable, testing::ValuesIn(kNamesRows),
                         testing_support::RowName());

TEST_F(ShellTest, NamesFromAListFileComeBeforeThePaths) {
  // A blank line and the last line feed are no names; a folder is walked.
  WriteAll(Path("list.txt"), std::string("in/c.jpg\n\nin/a found.jpg\nin\n"));
  const ScanRun run = Scan({"-l", "--files-from", "list.txt", "in/c.jpg"});
  EXPECT_EQ(run.out, "in/c.jpg\nin/a found.jpg\nin/a found.jpg\nin/c.jpg\nin/c.jpg\n");
  EXPECT_EQ(run.status, 2);
}

TEST_F(ShellTest, NulSeparatedNamesFromStandardInputMayHoldLineFeeds) {
  const std::string list("in/b\nclean.jpg\0in/a found.jpg\0\0", 31);
  const ScanRun run =
      RunScanFed({"--json", "--files-from", "-", "-0", "in/c.jpg"}, folder_.path(), list);
  EXPECT_EQ(run.status, 1) << run.err;
  std::vector<std::string> paths;
  for (const std::string& line : Lines(run.out)) {
    paths.push_back(ParseLine(line)["path"].toString().toStdString());
  }
  EXPECT_EQ(paths, (std::vector<std::string>{"in/b\nclean.jpg", "in/a found.jpg", "in/c.jpg"}));

  // Read by lines, the same bytes name a file "in/b", which is not there.
  const ScanRun byLine =
      RunScanFed({"-l", "--files-from", "-"}, folder_.path(), "in/b\nin/c.jpg\n");
  EXPECT_EQ(byLine.out, "in/c.jpg\n");
  EXPECT_EQ(byLine.status, 2);
  EXPECT_NE(byLine.err.find("\"in/b\""), std::string::npos) << byLine.err;
}

struct SeparatorRow {
  const char* name;
  QStringList options;
  std::string list;  // on standard input, for --files-from -
  std::string out;   // of -l
};

// The list holds "in/b<LF>clean.jpg" and "in/c.jpg"; only the second holds
// the trace. Read by lines, the first is two names, neither of a file there.
const SeparatorRow kSeparatorRows[] = {
    {"NUL-separated list, names by lines",
     {"-z"},
     std::string("in/b\nclean.jpg\0in/c.jpg\0", 24),
     "in/c.jpg\n"},
    {"list by lines, NUL-ended names",
     {"-Z"},
     "in/c.jpg\nin/a found.jpg\n",
     std::string("in/c.jpg\0in/a found.jpg\0", 24)},
    {"both apart",
     {"--null-input", "--null-output"},
     std::string("in/a found.jpg\0in/c.jpg", 23),
     std::string("in/a found.jpg\0in/c.jpg\0", 24)},
    {"both at once", {"-0"}, std::string("in/c.jpg\0", 9), std::string("in/c.jpg\0", 9)},
};

void PrintTo(const SeparatorRow& row, std::ostream* out) {
  *out << row.name;
}

class SeparatorTable : public ShellTest, public testing::WithParamInterface<SeparatorRow> {};

TEST_P(SeparatorTable, InputAndOutputSeparatorsAreSetApart) {
  const SeparatorRow& row = GetParam();
  const ScanRun run =
      RunScanFed(QStringList{"-l", "--files-from", "-"} + row.options, folder_.path(), row.list);
  EXPECT_EQ(run.out, row.out);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.err, "");
  // --list-files ends its names as -l does.
  const ScanRun listing = RunScanFed(QStringList{"--list-files", "--files-from", "-"} + row.options,
                                     folder_.path(), row.list);
  const bool nulOut = row.options.contains("-Z") || row.options.contains("--null-output") ||
                      row.options.contains("-0");
  EXPECT_EQ(listing.out.back(), nulOut ? '\0' : '\n');
}

INSTANTIATE_TEST_SUITE_P(Lists, SeparatorTable, testing::ValuesIn(kSeparatorRows),
                         testing_support::RowName());

TEST_F(ShellTest, AListThatCannotBeOpenedScansNothing) {
  const ScanRun run = Scan({"--json", "--files-from", "none.txt", "in"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("cannot read the list of paths \"none.txt\": No such file"),
            std::string::npos)
      << run.err;

  const ScanRun folder = Scan({"--json", "--files-from", "in", "in/c.jpg"});
  EXPECT_EQ(folder.status, 2);
  EXPECT_EQ(Lines(folder.out).size(), 1u);  // the PATH still scanned
  EXPECT_NE(folder.err.find("cannot read the list of paths \"in\" to its end"), std::string::npos)
      << folder.err;
}

TEST_F(ShellTest, SummaryCountsEachKindOnStandardErrorOnly) {
  const ScanRun run = Scan({"--summary", "in", "in/c.jpg"});
  EXPECT_EQ(run.status, 2);
  const std::vector<std::string> err = Lines(run.err);
  ASSERT_EQ(err.size(), 2u) << run.err;  // the unreadable file, then the summary
  const std::regex summary(
      "tessaroll-scan: 6 files scanned: 3 with trace, 1 clean, 1 not JPEG, 1 unreadable, "
      "[0-9]+\\.[0-9][0-9] s");
  EXPECT_TRUE(std::regex_match(err[1], summary)) << err[1];
  EXPECT_EQ(run.out.find("files scanned"), std::string::npos);

  // Standard error is a pipe here: no summary unless asked.
  EXPECT_EQ(Scan({"in/c.jpg"}).err, "");
  EXPECT_EQ(Scan({"--summary", "--no-summary", "in/c.jpg"}).err, "");
}

struct SummaryRow {
  const char* name;
  QStringList arguments;
  // The JSON summary up to its time, and the line for people up to its time.
  const char* json;
  const char* line;
};

const SummaryRow kSummaryRows[] = {
    {"each kind once, a file twice",
     {"in", "in/c.jpg"},
     R"({"scanned":6,"with_trace":3,"clean":1,"not_jpeg":1,"unreadable":1,"skipped":null,)"
     R"("assessed":null,"seconds":)",
     "tessaroll-scan: 6 files scanned: 3 with trace, 1 clean, 1 not JPEG, 1 unreadable, "},
    {"one file",
     {"in/c.jpg"},
     R"({"scanned":1,"with_trace":1,"clean":0,"not_jpeg":0,"unreadable":0,"skipped":null,)"
     R"("assessed":null,"seconds":)",
     "tessaroll-scan: 1 file scanned: 1 with trace, 0 clean, 0 not JPEG, 0 unreadable, "},
    {"every file judged by its bytes",
     {"--all-files", "in"},
     R"({"scanned":3,"with_trace":2,"clean":1,"not_jpeg":0,"unreadable":0,"skipped":1,)"
     R"("assessed":null,"seconds":)",
     "tessaroll-scan: 3 files scanned: 2 with trace, 1 clean, 0 not JPEG, 0 unreadable, "
     "1 skipped, "},
    {"assessed in JSON",
     {"--json", "in"},
     R"({"scanned":5,"with_trace":2,"clean":1,"not_jpeg":1,"unreadable":1,"skipped":null,)"
     R"("assessed":{"edited":2,"likely-edited":1,"no-evidence":0},"seconds":)",
     "tessaroll-scan: 5 files scanned: 2 with trace, 1 clean, 1 not JPEG, 1 unreadable, "
     "2 edited, 1 likely-edited, 0 no-evidence, "},
    {"names by class, with the skipped",
     {"--files-assessed", "edited", "--all-files", "in"},
     R"({"scanned":3,"with_trace":2,"clean":1,"not_jpeg":0,"unreadable":0,"skipped":1,)"
     R"("assessed":{"edited":2,"likely-edited":1,"no-evidence":0},"seconds":)",
     "tessaroll-scan: 3 files scanned: 2 with trace, 1 clean, 0 not JPEG, 0 unreadable, "
     "1 skipped, 2 edited, 1 likely-edited, 0 no-evidence, "},
};

class SummaryForProgramsTest : public ShellTest, public testing::WithParamInterface<SummaryRow> {};

TEST_P(SummaryForProgramsTest, HoldsTheCountsOfTheLineForPeopleAsTheLastLine) {
  const SummaryRow& row = GetParam();
  const ScanRun people = Scan(QStringList{"--summary"} + row.arguments);
  const ScanRun programs = Scan(QStringList{"--summary-json"} + row.arguments);
  const std::vector<std::string> peopleLines = Lines(people.err);
  const std::vector<std::string> programLines = Lines(programs.err);
  ASSERT_FALSE(peopleLines.empty()) << people.err;
  ASSERT_EQ(programLines.size(), peopleLines.size()) << programs.err;
  const std::string line = peopleLines.back();
  const std::string json = programLines.back();
  EXPECT_EQ(line.rfind(row.line, 0), 0u) << line;
  EXPECT_EQ(json.rfind(row.json, 0), 0u) << json;
  // Both end in the time, with two decimals, then only the unit or the brace.
  EXPECT_TRUE(std::regex_search(line, std::regex("[0-9]+\\.[0-9][0-9] s$"))) << line;
  EXPECT_TRUE(std::regex_search(json, std::regex("[0-9]+\\.[0-9][0-9]\\}$"))) << json;
  const QJsonObject object = ParseLine(json);
  EXPECT_EQ(object.keys().size(), 8) << json;
  // The rest is what it always is: the complaints before it, the results.
  EXPECT_EQ(std::vector<std::string>(programLines.begin(), programLines.end() - 1),
            std::vector<std::string>(peopleLines.begin(), peopleLines.end() - 1));
  EXPECT_EQ(programs.out, people.out);
  EXPECT_EQ(programs.status, people.status);
}

INSTANTIATE_TEST_SUITE_P(Rows, SummaryForProgramsTest, testing::ValuesIn(kSummaryRows),
                         [](const testing::TestParamInfo<SummaryRow>& info) {
                           std::string name = info.param.name;
                           for (char& c : name) {
                             c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           }
                           return name;
                         });

TEST_F(ShellTest, SummaryForProgramsIsWrittenAlwaysUnlessRefusedAfterIt) {
  // Standard error is a pipe here: written as --summary is.
  EXPECT_EQ(Scan({"--summary-json", "--no-summary", "in/c.jpg"}).err, "");
  const ScanRun last = Scan({"--no-summary", "--summary-json", "in/c.jpg"});
  ASSERT_EQ(Lines(last.err).size(), 1u) << last.err;
  EXPECT_EQ(ParseLine(Lines(last.err)[0]).value("scanned").toInt(), 1);
  // --summary after it keeps the form for programs.
  const ScanRun both = Scan({"--summary-json", "--summary", "in/c.jpg"});
  ASSERT_EQ(Lines(both.err).size(), 1u) << both.err;
  EXPECT_EQ(both.err.front(), '{') << both.err;
  // A scan that cannot start writes no summary of a scan that did not run.
  const ScanRun refused = Scan({"--summary-json", "--captions", "none.dat", "in/c.jpg"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err.find('{'), std::string::npos) << refused.err;
}

TEST_F(ShellTest, JsonLinesAreTheSameWhateverElseIsAsked) {
  WriteAll(Path("list.txt"), std::string("in\n"));
  const ScanRun plain = Scan({"--json", "in"});
  const ScanRun shell =
      Scan({"--json", "--summary", "--no-progress", "-0", "--files-from", "list.txt"});
  ASSERT_EQ(Lines(plain.out).size(), 5u);
  // -0 reads the list by NULs; "in\n" is then a name of its own, not there.
  EXPECT_EQ(Lines(shell.out).size(), 1u);
  const ScanRun lines = Scan({"--json", "--summary", "--no-progress", "--files-from", "list.txt"});
  EXPECT_EQ(lines.out, plain.out);
  for (const std::string& line : Lines(lines.out)) {
    ParseLine(line);
  }
}

TEST_F(ShellTest, JsonHasTheTracesOfEachJpegAndNothingElseChanges) {
  const ScanRun with = Scan({"--json", "in"});
  const ScanRun without = Scan({"--json", "--no-traces", "in"});
  const std::vector<std::string> withLines = Lines(with.out);
  const std::vector<std::string> withoutLines = Lines(without.out);
  ASSERT_EQ(withLines.size(), 5u);
  ASSERT_EQ(withoutLines.size(), 5u);
  EXPECT_EQ(with.status, without.status);
  const int expectedTraces[] = {11, -1, -1, -1, -1};  // set below for the clean file
  for (std::size_t i = 0; i < withLines.size(); ++i) {
    QJsonObject object = ParseLine(withLines[i]);
    const QJsonObject plain = ParseLine(withoutLines[i]);
    const bool isJpeg = object["jpeg"].toBool();
    EXPECT_EQ(object.contains("traces"), isJpeg) << withLines[i];
    EXPECT_FALSE(plain.contains("traces"));
    if (i == 0) {
      EXPECT_EQ(object["traces"].toArray().size(), expectedTraces[0]);
    }
    // Every line has its assessment with the traces, null for a file that
    // is no JPEG or cannot be read.
    EXPECT_TRUE(object.contains("assessment")) << withLines[i];
    EXPECT_EQ(object["assessment"].isObject(), isJpeg) << withLines[i];
    EXPECT_FALSE(plain.contains("assessment"));
    object.remove("traces");
    object.remove("assessment");
    EXPECT_EQ(object, plain);  // found, score and segments as without them
  }
  // The traces are those the readers give for the file, in its order.
  QJsonObject first = ParseLine(withLines[0])["traces"].toArray()[1].toObject();
  EXPECT_EQ(first["kind"], QJsonValue("software"));
  EXPECT_EQ(first["where"], QJsonValue("EXIF Software"));
  EXPECT_EQ(first["offset"], QJsonValue(0xF0));
  EXPECT_EQ(first["text"], QJsonValue("Adobe Photoshop 7.0"));
}

// A pseudo-terminal for the scanner's standard error, as a user's shell gives.
class Terminal {
 public:
  Terminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master_, 0);
    EXPECT_EQ(::grantpt(master_), 0);
    EXPECT_EQ(::unlockpt(master_), 0);
    name_ = ::ptsname(master_);
    // Held open here, so that the scanner's end does not hang the terminal
    // up before what it wrote has been read.
    slave_ = ::open(name_.c_str(), O_RDWR | O_NOCTTY);
    EXPECT_GE(slave_, 0);
    winsize size{};
    size.ws_col = 70;
    size.ws_row = 24;
    EXPECT_EQ(::ioctl(master_, TIOCSWINSZ, &size), 0);
    ::fcntl(master_, F_SETFL, O_NONBLOCK);
  }
  ~Terminal() {
    ::close(slave_);
    ::close(master_);
  }
  QString Name() const { return QString::fromStdString(name_); }
  std::string ReadAll() {
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(master_, buffer, sizeof buffer)) > 0;) {
      text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string name_;
};

// Scans a list fed through a FIFO, a name at once and the next only later,
// so that the scan runs past the half second after which progress shows.
// With `progressOn`, the terminal that standard error is, the next name comes
// once the terminal shows the first one's progress (a busy machine may take
// longer than usual to draw it), and what it showed is added to `shown`;
// otherwise, where no progress is to show, it comes a second later. Standard
// error goes to `errorFile` when one is given.
ScanRun SlowScan(const QString& folder, const QStringList& options, const QString& errorFile,
                 Terminal* progressOn = nullptr, std::string* shown = nullptr) {
  const std::string fifo = folder.toStdString() + "/slow.list";
  EXPECT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  std::thread feeder([&fifo, progressOn, shown] {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, "in/c.jpg\n", 9), 9);
    if (progressOn == nullptr) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    } else {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (shown->find("files/s: in/c.jpg") == std::string::npos &&
             std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        *shown += progressOn->ReadAll();
      }
    }
    EXPECT_EQ(::write(fd, "in/a found.jpg\n", 15), 15);
    ::close(fd);
  });
  QProcess process;
  process.setWorkingDirectory(folder);
  if (!errorFile.isEmpty()) {
    process.setStandardErrorFile(errorFile);
  }
  process.start(QString(TESSAROLL_SCAN), options + QStringList{"--files-from", "slow.list"});
  EXPECT_TRUE(process.waitForFinished(90000)) << "tessaroll-scan did not end";
  feeder.join();
  ::unlink(fifo.c_str());
  if (progressOn != nullptr) {
    *shown += progressOn->ReadAll();
  }
  return {process.exitCode(), process.readAllStandardOutput().toStdString(),
          process.readAllStandardError().toStdString()};
}

TEST_F(ShellTest, ProgressShowsOnATerminalAndIsClearedBeforeTheSummary) {
  Terminal terminal;
  std::string shown;
  const ScanRun run = SlowScan(folder_.path(), {"--json"}, terminal.Name(), &terminal, &shown);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(Lines(run.out).size(), 2u);
  const std::string drawn = "\rtessaroll-scan: 1 files, 1 with trace, ";
  EXPECT_NE(shown.find(drawn), std::string::npos) << shown;
  EXPECT_NE(shown.find("files/s: in/c.jpg"), std::string::npos) << shown;
  // Cleared at the end; the summary, for a terminal, stands on a clean line.
  const std::size_t cleared = shown.rfind("\r\x1b[K");
  ASSERT_NE(cleared, std::string::npos) << shown;
  EXPECT_EQ(shown.substr(cleared + 4, 34), "tessaroll-scan: 2 files scanned: 2") << shown;
  EXPECT_EQ(shown.find("files/s", cleared), std::string::npos) << shown;
  // Each drawing fits the terminal's 70 columns.
  for (std::size_t at = shown.find(drawn); at != std::string::npos;
       at = shown.find(drawn, at + 1)) {
    const std::size_t end = shown.find('\r', at + 1);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LT(end - at - 1, 70u) << shown.substr(at, end - at);
  }

  Terminal quiet;
  SlowScan(folder_.path(), {"--json", "--no-progress", "--no-summary"}, quiet.Name());
  EXPECT_EQ(quiet.ReadAll(), "");
}

TEST_F(ShellTest, InterruptClearsTheProgressLineBeforeTheProgramEnds) {
  Terminal terminal;
  const std::string fifo = Path("held.list");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  std::atomic<bool> done{false};
  // One name, then the list is held open, so the scan waits for more. Open
  // for reading too, so that this never waits for the scanner to open it.
  std::thread feeder([&fifo, &done] {
    const int fd = ::open(fifo.c_str(), O_RDWR);
    EXPECT_EQ(::write(fd, "in/c.jpg\n", 9), 9);
    while (!done) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::close(fd);
  });
  QProcess process;
  process.setWorkingDirectory(folder_.path());
  process.setStandardErrorFile(terminal.Name());
  process.start(QString(TESSAROLL_SCAN), {"--json", "--files-from", "held.list"});
  ASSERT_TRUE(process.waitForStarted(30000));
  std::string shown;
  // A busy machine may take longer than usual to draw the line.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (shown.find("files/s: in/c.jpg") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    shown += terminal.ReadAll();
  }
  EXPECT_NE(shown.find("files/s: in/c.jpg"), std::string::npos) << shown;
  ::kill(static_cast<pid_t>(process.processId()), SIGINT);
  EXPECT_TRUE(process.waitForFinished(30000));
  done = true;
  feeder.join();
  EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);  // the interrupt still ends it
  shown += terminal.ReadAll();
  ASSERT_GE(shown.size(), 4u);
  EXPECT_EQ(shown.substr(shown.size() - 4), "\r\x1b[K") << shown;
}

TEST_F(ShellTest, NoProgressInAPipeOrAFile) {
  const ScanRun piped = SlowScan(folder_.path(), {"--json"}, QString());
  EXPECT_EQ(piped.status, 1);
  EXPECT_EQ(piped.err, "");
  const QString file = folder_.path() + "/err.txt";
  SlowScan(folder_.path(), {"--json"}, file);
  EXPECT_TRUE(ReadAll(file.toStdString()).empty());
}

}  // namespace
