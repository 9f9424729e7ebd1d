#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QStringList>

#include "ScanTestSupport.h"
#include "TestSupport.h"
#include "scan/Output.h"

namespace {

using scan_test_support::JsonPaths;
using scan_test_support::Lines;
using scan_test_support::ParseLine;
using scan_test_support::RunScan;
using scan_test_support::RunScanFed;
using scan_test_support::RunScanWith;
using scan_test_support::ScanProcessTest;
using scan_test_support::ScanRun;
using testing_support::Fixture;
using testing_support::ReadAll;
using testing_support::ShippedLanguageFile;
using testing_support::WriteAll;

// --list-files: the scan's paths without the scan

std::vector<std::string> NulEnded(const std::string& out) {
  std::vector<std::string> names;
  std::size_t start = 0;
  for (std::size_t end; (end = out.find('\0', start)) != std::string::npos; start = end + 1) {
    names.push_back(out.substr(start, end - start));
  }
  EXPECT_EQ(start, out.size()) << "the last name has no NUL after it";
  return names;
}

struct ListingRow {
  const char* name;
  QStringList arguments;  // after --json or --list-files
  std::string input;      // standard input, for --files-from -
};

const ListingRow kListingRows[] = {
    {"folders and files, a line each", {"tree", "x.txt", "missing.jpg"}, ""},
    {"folders and files, NUL after each", {"-0", "tree", "x.txt", "missing.jpg"}, ""},
    {"a list by lines, then PATHs", {"--files-from", "list.txt", "tree/b.jpeg", "tree"}, ""},
    {"NUL-separated list on standard input, then PATHs",
     {"--files-from", "-", "-0", "tree/sub"},
     std::string("tree/sub/n\nl.jpg\0tree\0x.txt\0", 28)},
};

void PrintTo(const ListingRow& row, std::ostream* out) {
  *out << row.name;
}

class ListingTable : public ScanProcessTest, public testing::WithParamInterface<ListingRow> {
 protected:
  // Links to a file, to a folder above, dangling, and a loop; a folder named
  // as a JPEG; names with a line feed, ESC, a byte that is not UTF-8 and
  // mixed letter case; a FIFO, which a listing must never open.
  void SetUp() override {
    ScanProcessTest::SetUp();
    MakeFolder("tree");
    MakeFolder("tree/sub");
    MakeFolder("tree/sub/folder.jpg");
    Copy("Nikon.jpg", "tree/A.JPG");
    Copy("PhotoMechanic.jpg", "tree/b.jpeg");
    Copy("Nikon.jpg", "tree/sub/n\nl.jpg");
    Copy("Nikon.jpg", "tree/sub/e\x1b.jpg");
    Copy("Nikon.jpg", "tree/sub/caf\xE9.jpg");
    Copy("Nikon.jpg", "tree/sub/Mixed.JpEg");
    Copy("Nikon.jpg", "tree/sub/folder.jpg/inner.jpg");
    WriteAll(Path("tree/sub/notes.txt"), std::string("not walked\n"));
    WriteAll(Path("x.txt"), std::string("named, so scanned\n"));
    ASSERT_EQ(::symlink("../A.JPG", Path("tree/sub/link.jpg").c_str()), 0);
    ASSERT_EQ(::symlink("..", Path("tree/sub/up").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", Path("tree/sub/gone.jpg").c_str()), 0);
    ASSERT_EQ(::symlink(".", Path("tree/sub/self").c_str()), 0);
    ASSERT_EQ(::mkfifo(Path("tree/sub/fifo.jpg").c_str(), 0644), 0);
    WriteAll(Path("list.txt"), std::string("tree/sub\n\nx.txt\n"));
  }
  // The temporary folder cannot remove a name that is not UTF-8.
  void TearDown() override { ::unlink(Path("tree/sub/caf\xE9.jpg").c_str()); }
};

TEST_P(ListingTable, ListsWhatTheScanReadsInItsOrder) {
  const ListingRow& row = GetParam();
  const bool nul = row.arguments.contains("-0");
  const ScanRun run = RunScanFed(QStringList{"--json"} + row.arguments, folder_.path(), row.input);
  EXPECT_EQ(run.status, 2);  // the FIFO, the dangling link and the missing file
  const std::vector<std::string> scanned = JsonPaths(run.out);
  ASSERT_GE(scanned.size(), 4u) << run.out;

  // No file is read, so no language file is needed, not even a named one.
  const ScanRun listing =
      RunScanFed(QStringList{"--list-files", "--captions", "none.dat"} + row.arguments,
                 folder_.path(), row.input);
  EXPECT_EQ(listing.status, 0) << listing.err;
  EXPECT_EQ(listing.err, "");
  if (nul) {
    EXPECT_EQ(NulEnded(listing.out), scanned);
  } else {
    std::string shown;
    for (const std::string& path : scanned) {
      shown += scan::PrintableText(path) + "\n";
    }
    EXPECT_EQ(listing.out, shown);
  }
}

INSTANTIATE_TEST_SUITE_P(Listings, ListingTable, testing::ValuesIn(kListingRows),
                         testing_support::RowName());

// A file in a pipe is scanned as the same file on disk, in the place of its
// "-" among the PATHs; one larger than a pipe's buffer is read to its end.
std::string FileText(const std::string& path) {
  const jpeg::Bytes bytes = ReadAll(path);
  return std::string(bytes.begin(), bytes.end());
}

TEST_F(ScanProcessTest, DashIsOneFileReadFromStandardInputInItsPlace) {
  Copy("Nikon.jpg", "a.jpg");
  Copy("ExifTool.jpg", "big.jpg");
  const jpeg::Bytes fixture = ReadAll(Fixture("ExifTool.jpg"));
  const std::string large(fixture.begin(), fixture.end());
  // Past 64 KiB and past where the trace search looks first, same verdict.
  WriteAll(Path("large.jpg"), large + std::string(200 * 1024, '\0'));
  for (const char* file : {"big.jpg", "large.jpg"}) {
    const ScanRun direct = Scan({"--json", "a.jpg", file});
    const ScanRun piped =
        RunScanFed({"--json", "a.jpg", "-"}, folder_.path(), FileText(Path(file)));
    EXPECT_EQ(piped.status, direct.status) << piped.err;
    EXPECT_EQ(piped.err, "");
    std::string expected = direct.out;
    const std::string name = std::string("\"path\":\"") + file + "\"";
    expected.replace(expected.find(name), name.size(), "\"path\":\"-\"");
    EXPECT_EQ(piped.out, expected) << file;
  }
  const ScanRun text =
      RunScanFed({"--captions", QString::fromStdString(ShippedLanguageFile()), "-"}, folder_.path(),
                 FileText(Path("a.jpg")));
  EXPECT_EQ(text.out.rfind("- analysed: authenticity score 95 of 100.\n", 0), 0u) << text.out;
  const ScanRun empty = RunScanFed({"--json", "--summary", "-"}, folder_.path(), "");
  EXPECT_EQ(JsonPaths(empty.out), std::vector<std::string>{"-"});
  EXPECT_EQ(ParseLine(Lines(empty.out).at(0))["jpeg"], QJsonValue(false));
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.err.rfind("tessaroll-scan: 1 file scanned: 0 with trace, 0 clean, 1 not JPEG", 0),
            0u)
      << empty.err;
  // In a list, "-" is a file of that name.
  WriteAll(Path("list.txt"), std::string("-\n"));
  const ScanRun listed =
      RunScanFed({"--json", "--files-from", "list.txt"}, folder_.path(), FileText(Path("a.jpg")));
  EXPECT_EQ(listed.status, 2);
  EXPECT_NE(listed.err.find("\"-\""), std::string::npos) << listed.err;
}

TEST_F(ScanProcessTest, WithEveryFileTheNamesAndTextSkipWhatIsNoJpeg) {
  MakeFolder("walk");
  Copy("PhotoMechanic.jpg", "walk/IMG_0001");
  Copy("Nikon.jpg", "walk/IMG_0002");
  WriteAll(Path("walk/notes.txt"), std::string("no picture\n"));
  const ScanRun names = Scan({"--all-files", "--files-without-trace", "walk"});
  EXPECT_EQ(names.out, "walk/IMG_0002\n");
  EXPECT_EQ(names.status, 1) << names.err;
  const ScanRun text =
      Scan({"--all-files", "--captions", QString::fromStdString(ShippedLanguageFile()), "walk"});
  EXPECT_EQ(text.err, "");
  EXPECT_EQ(text.out.find("notes.txt"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("walk/IMG_0002 analysed"), std::string::npos) << text.out;
  // A file named on the command line is judged as it always was.
  const ScanRun named = Scan({"--all-files", "--json", "walk/notes.txt"});
  EXPECT_EQ(JsonPaths(named.out), std::vector<std::string>{"walk/notes.txt"});
  EXPECT_EQ(named.status, 0);
}

TEST_F(ScanProcessTest, AMarkedListingHandedOnInRunsScansAsTheWalkDoes) {
  MakeFolder("walk");
  Copy("PhotoMechanic.jpg", "walk/IMG_0001");
  Copy("Nikon.jpg", "walk/IMG_0002");
  WriteAll(Path("walk/notes.txt"), std::string("no picture\n"));
  WriteAll(Path("x.txt"), std::string("named, so judged as always\n"));
  const QStringList paths = {"walk", "x.txt", "walk/notes.txt"};
  const ScanRun direct = Scan(QStringList{"--all-files", "--json"} + paths);
  const ScanRun listing =
      Scan(QStringList{"--list-files", "--all-files", "--mark-walked", "-Z"} + paths);
  ASSERT_EQ(listing.status, 0) << listing.err;
  const std::vector<std::string> marked = NulEnded(listing.out);
  EXPECT_EQ(marked, (std::vector<std::string>{"wwalk/IMG_0001", "wwalk/IMG_0002", "wwalk/notes.txt",
                                              "px.txt", "pwalk/notes.txt"}));
  // Each run of one mark scanned as a list, the walk's with --as-walked.
  std::string handedOn;
  std::string unmarked;
  for (std::size_t from = 0; from < marked.size();) {
    std::size_t to = from;
    std::string names;
    for (; to < marked.size() && marked[to][0] == marked[from][0]; ++to) {
      names += marked[to].substr(1) + '\0';
    }
    QStringList arguments = {"--all-files", "--json", "-z", "--files-from", "-"};
    const ScanRun plain = RunScanFed(arguments, folder_.path(), names);
    unmarked += plain.out;
    if (marked[from][0] == 'w') {
      arguments << "--as-walked";
    }
    const ScanRun run = RunScanFed(arguments, folder_.path(), names);
    EXPECT_EQ(run.err, "");
    handedOn += run.out;
    from = to;
  }
  EXPECT_EQ(handedOn, direct.out);
  // Without the marks the walk's notes.txt would be reported.
  EXPECT_NE(unmarked, direct.out);
  EXPECT_EQ(JsonPaths(direct.out), (std::vector<std::string>{"walk/IMG_0001", "walk/IMG_0002",
                                                             "x.txt", "walk/notes.txt"}));
}

TEST_F(ScanProcessTest, ShownNamesFollowEachListedNameAsALineListShowsIt) {
  MakeFolder("odd");
  Copy("Nikon.jpg", "odd/a\nb.jpg");
  Copy("Nikon.jpg", "odd/c\x1b[31m.JPG");
  Copy("Nikon.jpg", "odd/d\xFF\x9B\xC2\x9B.jpeg");
  Copy("Nikon.jpg", "odd/plain.jpg");
  const QStringList paths = {"odd", "missing\t.jpg"};
  const ScanRun lines = Scan(QStringList{"--list-files"} + paths);
  const ScanRun raw = Scan(QStringList{"--list-files", "-Z"} + paths);
  const ScanRun both =
      Scan(QStringList{"--list-files", "-Z", "--shown-names", "--mark-walked"} + paths);
  ASSERT_EQ(both.status, 0) << both.err;
  const std::vector<std::string> shownLines = Lines(lines.out);
  const std::vector<std::string> names = NulEnded(raw.out);
  const std::vector<std::string> pairs = NulEnded(both.out);
  ASSERT_EQ(names.size(), 5u) << raw.out;
  ASSERT_EQ(shownLines.size(), names.size()) << lines.out;
  ASSERT_EQ(pairs.size(), 2 * names.size()) << both.out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(pairs[2 * i], (i + 1 < names.size() ? "w" : "p") + names[i]);
    EXPECT_EQ(pairs[2 * i + 1], shownLines[i]);
  }
  EXPECT_EQ(pairs[5], "odd/d\xFF\\x9b\\xc2\\x9b.jpeg");
  // Without -Z both forms end in a line feed; without --list-files it does
  // nothing.
  std::string doubled;
  for (const std::string& line : shownLines) {
    doubled += line + "\n" + line + "\n";
  }
  EXPECT_EQ(Scan(QStringList{"--list-files", "--shown-names"} + paths).out, doubled);
  EXPECT_EQ(Scan({"--json", "--shown-names", "odd"}).out, Scan({"--json", "odd"}).out);
}

// Files that a program could not have scanned, reported as the scanner reports
// a file it cannot read, each in its place, without a file being read.
struct UnreadRow {
  const char* name;
  QStringList arguments;
  bool json;
  bool assessed;  // the JSON lines close with an assessment
};

const UnreadRow kUnreadRows[] = {
    {"json", {"--json"}, true, true},
    {"json without traces", {"--json", "--no-traces"}, true, false},
    {"report", {}, false, false},
    {"report explained", {"--explain", "--deep"}, false, false},
    {"names with the trace", {"-l", "-Z"}, false, false},
    {"names by class", {"--files-assessed", "edited"}, false, false},
    {"every file", {"--json", "--all-files", "--as-walked"}, true, true},
};

void PrintTo(const UnreadRow& row, std::ostream* out) {
  *out << row.name;
}

class UnreadTable : public ScanProcessTest, public testing::WithParamInterface<UnreadRow> {
 protected:
  void TearDown() override { ::unlink(Path("odd\x1b\n\xFF\x9B.jpg").c_str()); }
};

TEST_P(UnreadTable, EachNameIsReportedUnreadableForTheReasonGiven) {
  const UnreadRow& row = GetParam();
  MakeFolder("tree");
  Copy("Nikon.jpg", "tree/Nikon.jpg");
  Copy("Nikon.jpg", "odd\x1b\n\xFF\x9B.jpg");
  const std::string reason = "its scan failed on every try (the scanner was ended by signal 9)";
  // A folder is a name like any other; the file that holds the trace is not
  // read; a name with control bytes and bytes that are not UTF-8; the PATH
  // after the list. Neither the language file nor the table of editors is
  // read, so those that are not there stop nothing.
  const std::vector<std::string> names = {"tree", "tree/Nikon.jpg", "odd\x1b\n\xFF\x9B.jpg",
                                          "missing.jpg", "tree/Nikon.jpg"};
  std::string list;
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    list += names[i] + '\0';
  }
  const ScanRun run = RunScanFed(
      row.arguments + QStringList{"--report-unreadable", QString::fromStdString(reason),
                                  "--summary-json", "-z", "--files-from", "-", "--captions",
                                  "none.dat", "--editors", "none.txt", "tree/Nikon.jpg"},
      folder_.path(), list);
  EXPECT_EQ(run.status, 2);
  std::string out;
  std::vector<std::string> complaints;
  for (const std::string& name : names) {
    const scan::FileResult result =
        scan::UnreadableFile(name, "Cannot read \"" + name + "\": " + reason + ".");
    if (row.json) {
      out += scan::ReportJson(result, row.assessed);
    }
    complaints.push_back("tessaroll-scan: cannot read \"" + scan::PrintableText(name) +
                         "\": " + reason + ".");
  }
  EXPECT_EQ(run.out, out);
  std::vector<std::string> err = Lines(run.err);
  ASSERT_EQ(err.size(), names.size() + 1) << run.err;
  const QJsonObject summary = ParseLine(err.back());
  err.pop_back();
  EXPECT_EQ(err, complaints);
  EXPECT_EQ(complaints[2],
            "tessaroll-scan: cannot read \"odd\\x1b\\n\xFF\\x9b.jpg\": " + reason + ".");
  EXPECT_EQ(summary["scanned"].toInt(), 5);
  EXPECT_EQ(summary["unreadable"].toInt(), 5);
  EXPECT_EQ(summary["with_trace"].toInt(), 0);
  // The summary has the members of a scan with the same options.
  const ScanRun summarised =
      Scan(row.arguments + QStringList{"--summary-json", "--captions",
                                       QString::fromStdString(ShippedLanguageFile()), "tree"});
  EXPECT_EQ(summary.keys(), ParseLine(Lines(summarised.err).back()).keys());
  EXPECT_EQ(summary["skipped"].isNull(),
            ParseLine(Lines(summarised.err).back())["skipped"].isNull());
  EXPECT_EQ(summary["assessed"].isNull(),
            ParseLine(Lines(summarised.err).back())["assessed"].isNull());
}

INSTANTIATE_TEST_SUITE_P(Outputs, UnreadTable, testing::ValuesIn(kUnreadRows),
                         testing_support::RowName());

TEST_F(ScanProcessTest, ReportingUnreadNeedsAReasonAndNoListing) {
  for (const QStringList& arguments :
       {QStringList{"--report-unreadable", "", "a.jpg"},
        QStringList{"--report-unreadable", "gone", "--list-files", "a.jpg"}}) {
    const ScanRun run = Scan(arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("--report-unreadable"), std::string::npos) << run.err;
  }
}

TEST_F(ScanProcessTest, ListingHoldsEachOddNameAsTheTextOutputShowsIt) {
  MakeFolder("odd");
  Copy("Nikon.jpg", "odd/a\nb.jpg");
  Copy("Nikon.jpg", "odd/c\x1b[31m.JPG");
  Copy("Nikon.jpg", "odd/d\xFF.jpeg");
  const ScanRun lines = Scan({"--list-files", "odd"});
  EXPECT_EQ(lines.out, "odd/a\\nb.jpg\nodd/c\\x1b[31m.JPG\nodd/d\xFF.jpeg\n");
  const ScanRun nul = Scan({"--list-files", "--null", "odd"});
  EXPECT_EQ(nul.out, std::string("odd/a\nb.jpg\0odd/c\x1b[31m.JPG\0odd/d\xFF.jpeg\0", 39));
  EXPECT_EQ(lines.status, 0);
  EXPECT_EQ(nul.status, 0);
  ::unlink(Path("odd/d\xFF.jpeg").c_str());
}

// A folder that cannot be listed, even by root: the scanner is run without
// the capabilities that pass over permissions.
ScanRun ScanWithoutOverride(const QStringList& arguments, const QString& folder) {
  if (::geteuid() != 0) {
    return RunScan(arguments, folder);
  }
  return RunScan(arguments, folder, "setpriv",
                 {"--bounding-set=-dac_override,-dac_read_search", "--", TESSAROLL_SCAN});
}

TEST_F(ScanProcessTest, ListingTellsAFolderItCannotListAndKeepsItsPlace) {
  MakeFolder("top");
  MakeFolder("top/locked");
  Copy("Nikon.jpg", "top/a.jpg");
  Copy("Nikon.jpg", "top/locked/hidden.jpg");
  Copy("Nikon.jpg", "top/z.jpg");
  ASSERT_EQ(::chmod(Path("top/locked").c_str(), 0), 0);
  const ScanRun jsonScan = ScanWithoutOverride({"--json", "top"}, folder_.path());
  const ScanRun listing = ScanWithoutOverride({"--list-files", "-0", "top"}, folder_.path());
  ::chmod(Path("top/locked").c_str(), 0755);
  EXPECT_EQ(JsonPaths(jsonScan.out),
            (std::vector<std::string>{"top/a.jpg", "top/locked", "top/z.jpg"}))
      << jsonScan.err;
  EXPECT_EQ(NulEnded(listing.out), JsonPaths(jsonScan.out));
  EXPECT_EQ(listing.err, jsonScan.err);
  // Every message starts as the others do; the JSON line keeps its sentence.
  EXPECT_EQ(listing.err.rfind("tessaroll-scan: cannot read the folder \"top/locked\": ", 0), 0u)
      << listing.err;
  EXPECT_EQ(ParseLine(Lines(jsonScan.out).at(1))["error"].toString().toStdString().rfind(
                "Cannot read the folder \"top/locked\": ", 0),
            0u)
      << jsonScan.out;
  EXPECT_EQ(listing.status, 2);
}

TEST_F(ScanProcessTest, ListingThatCannotBeWrittenOrReadSaysSo) {
  MakeFolder("top");
  Copy("Nikon.jpg", "top/a.jpg");
  const ScanRun noList = Scan({"--list-files", "--files-from", "none.txt", "top"});
  EXPECT_EQ(noList.status, 2);
  EXPECT_EQ(noList.out, "");
  EXPECT_NE(noList.err.find("cannot read the list of paths \"none.txt\""), std::string::npos)
      << noList.err;

  const ScanRun full = RunScanWith(">/dev/full", {"--list-files", "top"}, folder_.path());
  EXPECT_EQ(full.status, 2);
  EXPECT_NE(full.err.find("cannot write the results: No space left on device"), std::string::npos)
      << full.err;
}

}  // namespace
