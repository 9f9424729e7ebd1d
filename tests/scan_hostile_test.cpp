// The scanner against hostile neighbours: threads writing to one standard
// error, files crafted to be slow, lists with bytes no name can hold. These
// tests need no window, so that they also run where the core is built with
// ThreadSanitizer.

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "jpeg/FileByteSource.h"
#include "jpeg/JpgFile.h"
#include "scan/FileScan.h"
#include "scan/Output.h"
#include "scan/Scanner.h"

namespace {

using jpeg::ByteSpan;
using jpeg::FileByteSource;
using jpeg::JpgFile;
using jpeg::kApp13Marker;
using jpeg::kCommentMarker;
using jpeg::kEndOfImageMarker;

// A folder of the test's own, removed with everything in it when it goes.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tessaroll-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("cannot make a temporary folder");
    }
    path_ = pattern;
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  std::string Path(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary);
  file << bytes;
  ASSERT_TRUE(file.good()) << path;
}

// A stream buffer that stands in for standard error or output: it takes its
// time over each write, as a terminal or a full pipe does, and notes when two
// writers were in it at once, which is where a real stream tears lines.
class SlowBuffer : public std::streambuf {
 public:
  bool Overlapped() const { return overlapped_; }
  std::vector<std::string> Writes() {
    const std::lock_guard<std::mutex> lock(writes_mutex_);
    return writes_;
  }

 protected:
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    Take(std::string(text, static_cast<std::size_t>(count)));
    return count;
  }
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      Take(std::string(1, traits_type::to_char_type(c)));
    }
    return traits_type::not_eof(c);
  }
  // A flush, as a stream tied to this one makes before each of its writes.
  int sync() override {
    Enter();
    Leave();
    return 0;
  }

 private:
  void Enter() {
    if (inside_.fetch_add(1) != 0) {
      overlapped_ = true;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  void Leave() { inside_.fetch_sub(1); }
  void Take(const std::string& text) {
    Enter();
    {
      const std::lock_guard<std::mutex> lock(writes_mutex_);
      writes_.push_back(text);
    }
    Leave();
  }

  std::atomic<int> inside_{0};
  std::atomic<bool> overlapped_{false};
  std::mutex writes_mutex_;
  std::vector<std::string> writes_;
};

TEST(ScannerMessages, ComplaintsOfEveryThreadComeOneWholeLineAtATime) {
  // The walking thread complains of a list it cannot read to its end while
  // the delivering one complains of each file of the list before it.
  const TemporaryFolder folder;
  constexpr int kMissing = 300;
  std::string list;
  for (int i = 0; i < kMissing; ++i) {
    list += folder.Path("missing-" + std::to_string(i) + ".jpg") + "\n";
  }
  WriteFile(folder.Path("list"), list);
  const std::string unreadableList = folder.Path("a folder");
  ASSERT_EQ(::mkdir(unreadableList.c_str(), 0700), 0);

  SlowBuffer errorBuffer;
  std::ostream err(&errorBuffer);
  // The results' stream is slow too, and standard error tied to it, as
  // std::cerr is to std::cout.
  SlowBuffer resultBuffer;
  std::ostream out(&resultBuffer);
  err.tie(&out);
  scan::ScanEnvironment environment;
  environment.processors = 8;
  const int status = scan::RunScanner(
      {"-j", "8", "--json", "--files-from", folder.Path("list"), "--files-from", unreadableList},
      environment, out, err);

  EXPECT_EQ(status, 2);
  EXPECT_FALSE(errorBuffer.Overlapped()) << "two threads wrote to standard error at once";
  EXPECT_FALSE(resultBuffer.Overlapped()) << "two threads wrote the results at once";
  EXPECT_EQ(err.tie(), &out) << "the tie is not given back";
  const std::vector<std::string> writes = errorBuffer.Writes();
  int listComplaints = 0;
  for (const std::string& line : writes) {
    EXPECT_EQ(line.rfind("tessaroll-scan: ", 0), 0u)
        << "a write that does not begin a line: " << line;
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "a write that is not one whole line: " << line;
    if (line.find("to its end") != std::string::npos) {
      ++listComplaints;
    }
  }
  EXPECT_EQ(writes.size(), static_cast<std::size_t>(kMissing + 1));
  EXPECT_EQ(listComplaints, 1);
}

// The smallest JPEG: its start and its end, nothing between.
const std::string kEmptyJpeg("\xff\xd8\xff\xd9", 4);

struct ScanRun {
  int status;
  std::string out;
  std::string err;
};

ScanRun Scan(const std::vector<std::string>& arguments, std::istream* input = nullptr) {
  std::ostringstream out;
  std::ostringstream err;
  scan::ScanEnvironment environment;
  environment.input = input;
  const int status = scan::RunScanner(arguments, environment, out, err);
  return {status, out.str(), err.str()};
}

TEST(ScannerLists, LineWithANulByteIsANameThatCannotBe) {
  // Before the NUL stands a name that is there: it must not be scanned in
  // the line's place.
  const TemporaryFolder folder;
  const std::string present = folder.Path("present.jpg");
  WriteFile(present, kEmptyJpeg);
  std::istringstream list(present + std::string(1, '\0') + "junk\n" + present + "\n");
  const std::string shown = present + "\\x00junk";
  const std::string nul(1, '\0');
  const struct {
    std::vector<std::string> arguments;
    const char* out;  // or nothing for --json, checked apart
    std::string expected;
  } rows[] = {
      {{"--json", "--files-from", "-"}, nullptr, ""},
      {{"--files-without-trace", "--files-from", "-"},
       "only the name that is there is clean",
       present + "\n"},
      {{"--list-files", "--files-from", "-"},
       "the line escaped, as names are shown",
       shown + "\n" + present + "\n"},
      // NUL after each name would cut the line into names: left out, or
      // marked for a program with its NUL as a line feed.
      {{"--list-files", "-Z", "--files-from", "-"}, "no piece of the line", present + nul},
      {{"--list-files", "-Z", "--mark-walked", "--files-from", "-"},
       "the line whole, marked",
       "n" + present + "\njunk" + nul + "p" + present + nul},
      {{"--list-files", "-Z", "--mark-walked", "--shown-names", "--files-from", "-"},
       "the line whole, marked, then as it is shown",
       "n" + present + "\njunk" + nul + shown + nul + "p" + present + nul + present + nul},
  };
  for (const auto& row : rows) {
    list.clear();
    list.seekg(0);
    const ScanRun run = Scan(row.arguments, &list);
    SCOPED_TRACE(row.arguments.front() + " " + row.arguments[1]);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err,
              "tessaroll-scan: cannot open \"" + shown + "\": a name cannot hold a NUL byte.\n");
    if (row.out == nullptr) {
      EXPECT_NE(run.out.find("\\u0000junk"), std::string::npos) << run.out;
      EXPECT_NE(run.out.find("\"jpeg\":true", run.out.find('\n')), std::string::npos)
          << "the name after the line is scanned: " << run.out;
    } else {
      EXPECT_EQ(run.out, row.expected) << row.out;
    }
  }
}

struct PrintableRow {
  const char* name;
  std::string text;
  std::string shown;
};

void PrintTo(const PrintableRow& row, std::ostream* out) {
  *out << row.name;
}

class PrintableBytes : public testing::TestWithParam<PrintableRow> {};

TEST_P(PrintableBytes, LoneC1BytesAreEscapedAndUtf8StaysAsItIs) {
  EXPECT_EQ(scan::PrintableText(GetParam().text), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Names, PrintableBytes,
    testing::Values(PrintableRow{"LoneCsi",
                                 "a\x9b"
                                 "31mb",
                                 "a\\x9b31mb"},
                    PrintableRow{"LoneFirstAndLastC1", "\x80-\x9f", "\\x80-\\x9f"},
                    // U+20AC and U+0100: their continuation bytes lie in 0x80 to 0x9F.
                    PrintableRow{"ContinuationBytesOfUtf8", "\xe2\x82\xac \xc4\x80",
                                 "\xe2\x82\xac \xc4\x80"},
                    PrintableRow{"FourByteSequence", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
                    PrintableRow{"SequenceCutShort", "\xe2\x82", "\xe2\\x82"},
                    PrintableRow{"OverlongForm", "\xe0\x80\xaf", "\xe0\\x80\xaf"},
                    PrintableRow{"StrayBytesAboveC1StayAsTheyWere", "\xa9\xff\xc3", "\xa9\xff\xc3"},
                    PrintableRow{"C1InUtf8", "\xc2\x9b", "\\xc2\\x9b"}),
    [](const testing::TestParamInfo<PrintableRow>& info) { return info.param.name; });

TEST(ScannerLists, NamesListedWithALoneC1ByteAreEscaped) {
  const TemporaryFolder folder;
  const std::string name = folder.Path(
      "csi\x9b"
      "2J.jpg");
  WriteFile(name, kEmptyJpeg);
  const ScanRun run = Scan({"--files-without-trace", name});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, folder.Path("csi\\x9b2J.jpg") + "\n");
}

// A stream that refuses every byte, as a full disk does.
class FullBuffer : public std::streambuf {
 protected:
  int_type overflow(int_type) override { return traits_type::eof(); }
  std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

TEST(ScannerOutput, HelpAndVersionThatCannotBeWrittenAreTrouble) {
  for (const char* option : {"--help", "--version"}) {
    FullBuffer full;
    std::ostream out(&full);
    std::ostringstream err;
    scan::ScanEnvironment environment;
    EXPECT_EQ(scan::RunScanner({option}, environment, out, err), 2) << option;
    EXPECT_EQ(err.str().rfind("tessaroll-scan: cannot write the results: ", 0), 0u) << err.str();
  }
}

TEST(ScannerOutput, HelpToDevFullFailsWithAMessage) {
  // The program's own standard output, buffered until it ends.
  for (const char* option : {"--help", "--version"}) {
    const TemporaryFolder folder;
    const std::string command =
        std::string(TESSAROLL_SCAN) + " " + option + " >/dev/full 2>" + folder.Path("err");
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << option;
    EXPECT_EQ(WEXITSTATUS(status), 2) << option;
    std::ifstream err(folder.Path("err"));
    std::string message;
    std::getline(err, message);
    EXPECT_EQ(message, "tessaroll-scan: cannot write the results: No space left on device.");
  }
}

TEST(FileByteSource, ShrunkFileIsSaidToEndWhereItNowEnds) {
  const TemporaryFolder folder;
  const std::string path = folder.Path("shrinking.jpg");
  WriteFile(path, std::string(300 * 1024, '\x01'));
  FileByteSource source(path);
  ASSERT_EQ(::truncate(path.c_str(), 1000), 0);
  for (const std::uint64_t offset : {std::uint64_t{998}, std::uint64_t{200 * 1024}}) {
    try {
      source.View(offset, 4);
      ADD_FAILURE() << "viewed bytes that are gone at " << offset;
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find("it ended at byte 1000 of the 307200 "),
                std::string::npos)
          << error.what();
    }
  }
}

// The walk's rule in its plainest form, a step at a time over memory: the
// yardstick for the walks that cross runs of bytes at once.
std::vector<std::pair<std::uint64_t, std::size_t>> KeptByPlainWalk(const std::string& bytes) {
  std::vector<std::pair<std::uint64_t, std::size_t>> kept;
  const auto word = [&bytes](std::uint64_t at) {
    return static_cast<unsigned char>(bytes[at]) * 256u + static_cast<unsigned char>(bytes[at + 1]);
  };
  std::uint64_t position = 2;
  while (bytes.size() - position >= 2) {
    const std::uint32_t code = word(position);
    if (code == kEndOfImageMarker) {
      break;
    }
    const bool isKept = code == kApp13Marker || code == kCommentMarker;
    if (bytes.size() - position < 4) {
      if (isKept) {
        kept.emplace_back(position, bytes.size() - position - 2);
      }
      break;
    }
    const std::uint64_t length = word(position + 2);
    const std::uint64_t rest = bytes.size() - position - 2;
    if (isKept) {
      kept.emplace_back(position, std::min(length, rest));
    }
    if (length >= rest) {
      break;
    }
    position += 2 + length;
  }
  return kept;
}

std::vector<std::pair<std::uint64_t, std::size_t>> KeptBy(const JpgFile& jpg) {
  std::vector<std::pair<std::uint64_t, std::size_t>> kept;
  for (const auto& marker : jpg.markers) {
    kept.emplace_back(marker->offset, marker->data.size());
  }
  return kept;
}

TEST(MarkerWalk, RunsOfZeroBytesAreCrossedAsStepByStep) {
  // Runs of every length near the four bytes a step looks at, at both
  // parities, then a comment; and files that end inside a run.
  const std::string comment(
      "\xff\xfe\x00\x05"
      "abc",
      7);
  const TemporaryFolder folder;
  for (std::size_t before = 0; before < 2; ++before) {
    for (std::size_t zeros = 0; zeros < 12; ++zeros) {
      for (const std::size_t padding : {std::size_t{0}, std::size_t{300 * 1024}}) {
        for (const bool endsInRun : {false, true}) {
          std::string bytes("\xff\xd8", 2);
          bytes += std::string(padding + before, '\0');
          bytes += std::string(zeros, '\0');
          if (!endsInRun) {
            bytes += comment + std::string(9, '\0') + comment;
          }
          SCOPED_TRACE(testing::Message()
                       << "before " << before << ", zeros " << zeros << ", padding " << padding
                       << ", ends in run " << endsInRun);
          const auto expected = KeptByPlainWalk(bytes);
          JpgFile overMemory;
          overMemory.ScanMarkers(
              ByteSpan(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
          EXPECT_EQ(KeptBy(overMemory), expected);
          const std::string path = folder.Path("walked.jpg");
          WriteFile(path, bytes);
          FileByteSource source(path);
          JpgFile overFile;
          overFile.ScanMarkers(source);
          EXPECT_EQ(KeptBy(overFile), expected);
        }
      }
    }
  }
}

// The read calls this process has made so far.
long ReadCalls() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long value = 0;
  while (io >> key >> value) {
    if (key == "syscr:") {
      return value;
    }
  }
  return -1;
}

struct ShortStepRow {
  const char* name;
  std::string afterStart;  // repeated to the file's end
};

void PrintTo(const ShortStepRow& row, std::ostream* out) {
  *out << row.name;
}

class ShortSteps : public testing::TestWithParam<ShortStepRow> {};

TEST_P(ShortSteps, FileWalkedInShortStepsIsReadInBlocks) {
  // A read a step, each of four bytes, made such a file of a few megabytes
  // take seconds, and every result after it wait.
  constexpr std::size_t kSize = 4 * 1024 * 1024;
  const TemporaryFolder folder;
  const std::string path = folder.Path("short-steps.jpg");
  std::string bytes("\xff\xd8", 2);
  while (bytes.size() < kSize) {
    bytes += GetParam().afterStart;
  }
  bytes.resize(kSize);
  WriteFile(path, bytes);
  const long before = ReadCalls();
  ASSERT_GE(before, 0) << "no count of read calls in /proc/self/io";
  const scan::FileResult result = scan::ScanFile(
      scan::ScanTarget{path, ""}, scan::ScanContext("Photoshop", scan::ScanWants{true, true}));
  const long reads = ReadCalls() - before;
  EXPECT_TRUE(result.Readable()) << result.error;
  EXPECT_TRUE(result.jpeg);
  // As many as reading the file in pages would take, and far fewer.
  EXPECT_LE(reads, static_cast<long>(kSize / 4096)) << "read calls for a file of " << kSize;
}

INSTANTIATE_TEST_SUITE_P(
    Files, ShortSteps,
    testing::Values(ShortStepRow{"Zeros", std::string(1, '\0')},
                    // Code 0x0002 with length 2: a step of four bytes.
                    ShortStepRow{"StepsOfFourBytes", std::string("\x00\x02", 2)},
                    // Temporary markers, which have no length: the header's
                    // walk steps two bytes at a time.
                    ShortStepRow{"TemporaryMarkers", std::string("\xff\x01", 2)}),
    [](const testing::TestParamInfo<ShortStepRow>& info) { return info.param.name; });

// A tree like a user's: many small files and a few large ones read where the
// walk lands.
void MakeTree(const TemporaryFolder& folder) {
  const std::string small =
      std::string("\xff\xd8\xff\xfe\x00\x08", 6) + "a note" + std::string("\xff\xd9", 2);
  std::string large("\xff\xd8", 2);
  for (int i = 0; i < 5; ++i) {
    large += std::string("\xff\xef\xff\xff", 4) + std::string(0xFFFD, 'x');
  }
  large += std::string("\xff\xd9", 2);
  for (int d = 0; d < 4; ++d) {
    const std::string sub = folder.Path("tree/" + std::to_string(d));
    std::filesystem::create_directories(sub);
    for (int f = 0; f < 150; ++f) {
      WriteFile(sub + "/" + std::to_string(f) + ".jpg", f % 50 == 7 ? large : small);
    }
  }
}

TEST(ScannerMemory, EveryLimitGivesAMessageNeverAnAbortOrAHang) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's runtime needs more address space than any limit here";
#endif
  const TemporaryFolder folder;
  MakeTree(folder);
  const std::string err = folder.Path("err");
  for (int limit = 4000; limit <= 40000; limit += 2000) {
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(testing::Message() << "ulimit -v " << limit);
      // A scan that hangs is ended, and fails the test, after a minute.
      const std::string command = "timeout 60 sh -c 'ulimit -v " + std::to_string(limit) +
                                  "; exec " + TESSAROLL_SCAN + " -j 15 --json " +
                                  folder.Path("tree") + "' >/dev/null 2>" + err;
      const int status = std::system(command.c_str());
      ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
      std::ifstream messages(err);
      std::vector<std::string> lines;
      for (std::string line; std::getline(messages, line);) {
        lines.push_back(line);
      }
      if (WEXITSTATUS(status) == 127 && lines.size() == 1 &&
          lines[0].find("error while loading shared libraries") != std::string::npos) {
        continue;  // too little for the dynamic loader to map the C library
      }
      if (WEXITSTATUS(status) == 0) {
        EXPECT_TRUE(lines.empty());
        continue;
      }
      EXPECT_EQ(WEXITSTATUS(status), 2);
      EXPECT_FALSE(lines.empty()) << "trouble without a word";
      for (const std::string& line : lines) {
        // A file, or a folder that could not be listed.
        const bool namesAFile = line.rfind("tessaroll-scan: ", 0) == 0 &&
                                line.find("\"" + folder.Path("tree")) != std::string::npos;
        const bool stops = line == "tessaroll-scan: not enough memory to go on." ||
                           line.rfind("tessaroll-scan: cannot start the scan: ", 0) == 0;
        EXPECT_TRUE(namesAFile || stops) << line;
      }
    }
  }
  // Well above what a scan needs, the limit changes nothing.
  const std::string command = "ulimit -v 200000; exec " + std::string(TESSAROLL_SCAN) +
                              " -j 15 --json " + folder.Path("tree") + " >/dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
