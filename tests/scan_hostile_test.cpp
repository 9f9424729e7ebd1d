// The scanner against hostile neighbours: threads writing to one standard
// error, files crafted to be slow, lists with bytes no name can hold. These
// tests need no window, so that they also run where the core is built with
// ThreadSanitizer.

#include <sys/stat.h>
#include <unistd.h>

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
#include <vector>

#include <gtest/gtest.h>

#include "scan/Scanner.h"

namespace {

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

// A stream buffer that stands in for standard error: it takes its time over
// each write, as a terminal or a full pipe does, and notes when two writers
// were in it at once, which is where a real stream tears lines.
class SlowErrorBuffer : public std::streambuf {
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

 private:
  void Take(const std::string& text) {
    if (inside_.fetch_add(1) != 0) {
      overlapped_ = true;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    {
      const std::lock_guard<std::mutex> lock(writes_mutex_);
      writes_.push_back(text);
    }
    inside_.fetch_sub(1);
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

  SlowErrorBuffer errorBuffer;
  std::ostream err(&errorBuffer);
  std::ostringstream out;
  ScanEnvironment environment;
  environment.processors = 8;
  const int status = RunScanner(
      {"-j", "8", "--json", "--files-from", folder.Path("list"), "--files-from", unreadableList},
      environment, out, err);

  EXPECT_EQ(status, 2);
  EXPECT_FALSE(errorBuffer.Overlapped()) << "two threads wrote to standard error at once";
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

}  // namespace
