// Benchmark 5: files made to be slow to walk, against `cat` of the same file.
// The walk steps through a run of zero bytes two bytes at a time, and once
// took a read for every step: a 4 MiB file of FF D8 and zeros took seconds,
// and every result after it in the scan waited. Each file here is timed,
// `tessaroll-scan --json FILE` against `cat FILE`, both to /dev/null, in
// interleaved rounds, warm and (but for the largest) cold.
//
// Usage: bench_slow_files [FOLDER]   the files are made in FOLDER (by default
//                                    slow-files/ beside this program) and kept

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "BenchSupport.h"
#include "Spawn.h"

namespace {

struct SlowFile {
  std::string name;
  std::uint64_t size;
  int rounds;
  bool cold;  // also timed with the file dropped from the page cache
};

// The largest size the scanner reads is 4 GiB less one byte; a file of 4 GiB
// is refused before it is read, which would time nothing.
const std::vector<SlowFile> kFiles = {
    {"start-then-zeros-4MiB.jpg", 4ull << 20, 101, true},
    {"start-then-zeros-64MiB.jpg", 64ull << 20, 41, true},
    {"start-then-zeros-4GiB-sparse.jpg", (4ull << 30) - 1, 7, false},
};

// FF D8, then a hole to the size: what `printf '\xff\xd8' > F; truncate -s
// SIZE F` makes.
void Make(const std::string& path, std::uint64_t size) {
  if (std::filesystem::exists(path) && std::filesystem::file_size(path) == size) {
    return;
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const unsigned char start[] = {0xFF, 0xD8};
  if (fd < 0 || ::write(fd, start, sizeof start) != 2 ||
      ::ftruncate(fd, static_cast<off_t>(size)) != 0 || ::close(fd) != 0) {
    std::perror(path.c_str());
    std::exit(3);
  }
}

void Evict(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
}

// Scanner over cat, in `rounds` interleaved rounds after one run of each.
bench::Figures Rounds(const std::string& path, int rounds, bool cold) {
  const std::vector<bench::Command> commands = {{TESSAROLL_SCAN, "--json", path},
                                                {"cat", "--", path}};
  std::vector<double> times[2];
  if (!cold) {
    for (const bench::Command& command : commands) {
      bench::RunChild(command);
    }
  }
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < commands.size(); ++i) {
      if (cold) {
        Evict(path);
      }
      const bench::ChildRun run = bench::RunChild(commands[i]);
      if (run.status < 0 || (i == 1 && run.status != 0)) {
        std::fprintf(stderr, "%s failed on %s\n", commands[i][0].c_str(), path.c_str());
        std::exit(3);
      }
      times[i].push_back(run.seconds);
    }
  }
  const bench::Figures scan = bench::Summarise(times[0]);
  const bench::Figures cat = bench::Summarise(times[1]);
  std::printf(
      "  %s, %s, %d rounds: tessaroll-scan --json %.2f ms (min %.2f), cat %.2f ms (min "
      "%.2f)\n",
      std::filesystem::path(path).filename().c_str(), cold ? "cold" : "warm", rounds,
      scan.median * 1e3, scan.min * 1e3, cat.median * 1e3, cat.min * 1e3);
  return bench::Ratio(scan, cat);
}

}  // namespace

int main(int argc, char* argv[]) {
  const std::string folder =
      argc > 1 ? argv[1] : (std::filesystem::path(argv[0]).parent_path() / "slow-files").string();
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    std::fprintf(stderr,
                 "bench_slow_files: cannot make the folder %s: %s\n"
                 "Pass a folder it may write in: bench_slow_files [FOLDER]\n",
                 folder.c_str(), error.message().c_str());
    return 2;
  }
  bool met = true;
  for (const SlowFile& file : kFiles) {
    const std::string path = folder + "/" + file.name;
    Make(path, file.size);
    met = bench::Report(" tessaroll-scan --json / cat, " + file.name + ", warm",
                        Rounds(path, file.rounds, false), 2.0) &&
          met;
    if (file.cold) {
      met = bench::Report(" the same, cold", Rounds(path, file.rounds, true), 2.0) && met;
    }
  }
  return met ? 0 : 1;
}
