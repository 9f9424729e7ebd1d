#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QDir>
#include <QStringList>

#include "ScanTestSupport.h"
#include "TestSupport.h"
#include "scan/FolderWalk.h"

namespace {

using scan_test_support::JsonPaths;
using scan_test_support::Lines;
using scan_test_support::ScanProcessTest;
using scan_test_support::ScanRun;
using testing_support::WriteAll;

TEST(FolderWalk, TellsWithEachRunWhetherMoreOfTheTreeFollows) {
  QTemporaryDir folder;
  const std::string root = folder.path().toStdString();
  ASSERT_TRUE(QDir(folder.path()).mkpath("m/n"));
  for (const char* name : {"a.jpg", "m/b.jpg", "m/n/c.jpg", "z.jpg"}) {
    WriteAll(root + "/" + name, jpeg::Bytes{});
  }
  std::vector<std::pair<std::string, bool>> runs;
  const auto record = [&](std::vector<scan::WalkEntry> run, bool more) {
    std::string names;
    for (const scan::WalkEntry& entry : run) {
      names += entry.path.substr(root.size() + 1) + " ";
    }
    runs.emplace_back(names, more);
  };
  scan::WalkFolder(root, record);
  // c.jpg ends its folder and m, but z.jpg still follows at the top.
  EXPECT_EQ(runs,
            (std::vector<std::pair<std::string, bool>>{
                {"a.jpg ", true}, {"m/b.jpg ", true}, {"m/n/c.jpg ", true}, {"z.jpg ", false}}));
  runs.clear();
  scan::WalkFolder(root + "/m/n", record);
  EXPECT_EQ(runs, (std::vector<std::pair<std::string, bool>>{{"m/n/c.jpg ", false}}));
}

TEST(FolderWalk, WalksATreeThousandsOfFoldersDeepToItsBottom) {
  // Deeper than the folders the walk opens from one held open, and than the
  // ones it lists ahead; near the longest path the system opens. Made folder
  // by folder from the one above, so that making it costs no long look-ups.
  constexpr int kDepth = 2000;
  QTemporaryDir folder;
  const std::string root = folder.path().toStdString();
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (int level = 0; level < kDepth; ++level) {
    const int file = ::openat(fd, "a.jpg", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    ::close(file);
    ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
    const int below = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    ASSERT_GE(below, 0);
    fd = below;
  }
  ::close(fd);
  std::size_t files = 0;
  bool inOrder = true;
  std::string expected = root + "/";
  scan::WalkFolder(root, [&](std::vector<scan::WalkEntry> run, bool) {
    for (const scan::WalkEntry& entry : run) {
      inOrder = inOrder && entry.error.empty() && entry.path == expected + "a.jpg";
      expected += "d/";
      ++files;
    }
  });
  EXPECT_EQ(files, std::size_t{kDepth});
  EXPECT_TRUE(inOrder);
  ASSERT_TRUE(QDir(folder.path()).removeRecursively());
}
// Which files a folder's walk takes

struct WalkRow {
  const char* name;
  QStringList arguments;             // before the folder "walk"
  std::vector<std::string> scanned;  // below walk/, in the order of the JSON lines
  int status;
  std::string summary;  // the summary line up to its time, or "" to leave it
};

const WalkRow kWalkRows[] = {
    {"the endings taken by default",
     {},
     {"a.jpg", "b.jfif", "c.jpe", "cache/g.jpg", "d.jif", "fake.jpg", "sub/deep/f.jpg",
      "sub/e.jpg"},
     0,
     "8 files scanned: 0 with trace, 7 clean, 1 not JPEG, 0 unreadable"},
    {"endings named",
     {"--ext", "jpg"},
     {"a.jpg", "cache/g.jpg", "fake.jpg", "sub/deep/f.jpg", "sub/e.jpg"},
     0,
     ""},
    {"endings named with dots, in another case",
     {"--ext", ".JFIF,jpe"},
     {"b.jfif", "c.jpe"},
     0,
     ""},
    // The camera's file without an ending holds the trace; the text files are
    // passed over and counted, the FIFO never opened.
    {"every file judged by its bytes",
     {"--all-files"},
     {"IMG_0001", "a.jpg", "b.jfif", "c.jpe", "cache/g.jpg", "d.jif", "sub/deep/f.jpg",
      "sub/e.jpg"},
     1,
     "8 files scanned: 1 with trace, 7 clean, 0 not JPEG, 0 unreadable, 2 skipped"},
    {"excluded folder and names",
     {"--exclude", "cache", "--exclude=*.jpe", "--exclude", "de?p"},
     {"a.jpg", "b.jfif", "d.jif", "fake.jpg", "sub/e.jpg"},
     0,
     ""},
    {"exclude matches names, not letters in any case",
     {"--exclude", "A.JPG", "--ext", "jpg"},
     {"a.jpg", "cache/g.jpg", "fake.jpg", "sub/deep/f.jpg", "sub/e.jpg"},
     0,
     ""},
    {"the folder's own files",
     {"--max-depth", "1"},
     {"a.jpg", "b.jfif", "c.jpe", "d.jif", "fake.jpg"},
     0,
     ""},
    {"two levels",
     {"--max-depth=2"},
     {"a.jpg", "b.jfif", "c.jpe", "cache/g.jpg", "d.jif", "fake.jpg", "sub/e.jpg"},
     0,
     ""},
    {"no level", {"--max-depth", "0"}, {}, 0, "0 files scanned"},
    // The link back up is the folder being walked: not walked again.
    {"links to folders followed",
     {"-L"},
     {"a.jpg", "b.jfif", "c.jpe", "cache/g.jpg", "d.jif", "fake.jpg", "other/h.jpg",
      "sub/deep/f.jpg", "sub/e.jpg"},
     0,
     ""},
    {"links followed within the depth",
     {"--follow", "--max-depth", "1", "--ext", "jpg"},
     {"a.jpg", "fake.jpg"},
     0,
     ""},
};

void PrintTo(const WalkRow& row, std::ostream* out) {
  *out << row.name;
}

class FolderWalkTable : public ScanProcessTest, public testing::WithParamInterface<WalkRow> {
 protected:
  void SetUp() override {
    ScanProcessTest::SetUp();
    for (const char* folder : {"walk", "walk/sub", "walk/sub/deep", "walk/cache", "elsewhere"}) {
      MakeFolder(folder);
    }
    for (const char* name :
         {"a.jpg", "b.jfif", "c.jpe", "d.jif", "sub/e.jpg", "sub/deep/f.jpg", "cache/g.jpg"}) {
      Copy("Nikon.jpg", std::string("walk/") + name);
    }
    Copy("PhotoMechanic.jpg", "walk/IMG_0001");
    Copy("Nikon.jpg", "elsewhere/h.jpg");
    WriteAll(Path("walk/fake.jpg"), std::string("a JPEG by name only\n"));
    WriteAll(Path("walk/notes.txt"), std::string("no picture\n"));
    ASSERT_EQ(::mkfifo(Path("walk/pipe").c_str(), 0644), 0);
    ASSERT_EQ(::symlink("../elsewhere", Path("walk/other").c_str()), 0);
    ASSERT_EQ(::symlink("..", Path("walk/sub/up").c_str()), 0);
  }
};

TEST_P(FolderWalkTable, TakesTheFilesAsked) {
  const WalkRow& row = GetParam();
  const ScanRun run =
      Scan(QStringList{"--json", "--summary"} + row.arguments + QStringList{"walk"});
  std::vector<std::string> expected;
  for (const std::string& name : row.scanned) {
    expected.push_back("walk/" + name);
  }
  EXPECT_EQ(JsonPaths(run.out), expected);
  EXPECT_EQ(run.status, row.status) << run.err;
  // Nothing but the summary: no complaint about the link loop or the FIFO.
  EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
  EXPECT_EQ(run.err.rfind("tessaroll-scan: " + row.summary, 0), 0u) << run.err;

  // The listing is the scan's, but for the files that --all-files passes over
  // once it has read them.
  const ScanRun listing = Scan(QStringList{"--list-files"} + row.arguments + QStringList{"walk"});
  EXPECT_EQ(listing.status, 0) << listing.err;
  if (!row.arguments.contains("--all-files")) {
    std::string shown;
    for (const std::string& path : expected) {
      shown += path + "\n";
    }
    EXPECT_EQ(listing.out, shown);
  }
}

INSTANTIATE_TEST_SUITE_P(Options, FolderWalkTable, testing::ValuesIn(kWalkRows),
                         testing_support::RowName());

}  // namespace
