// The scanner over two corpora, warm and cold, against ExifTool given the
// same cores, a minimal reference walk in C and cat; its fixed cost over a
// small folder and one large file; its peak memory as the files grow. The
// corpora are made on the first run and kept for the next.
//
//   bench_scan_corpus [FOLDER [REAL]]   (default: corpus/ beside this program,
//                                        and the shared folder of real files)
//   bench_scan_corpus --traces [REAL]    only the cost of the traces in --json
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include "BenchSupport.h"
#include "Spawn.h"
#include "jpeg/FileByteSource.h"
#include "jpeg/FrameHeader.h"
#include "jpeg/HeaderWalk.h"
#include "traces/Traces.h"

namespace {

constexpr int kRounds = 5;
// The scanner against the reference walk alone: both take milliseconds, and
// on a shared machine a ratio near its goal needs many rounds to settle (at
// 41, two runs of the same builds gave 1.10 and 1.16); these take seconds.
constexpr int kReferenceRounds = 201;
constexpr int kColdRounds = 3;
// Runs of a millisecond or two, where a shared machine's noise is of the size
// of what is measured.
constexpr int kSmallRounds = 61;
constexpr int kMemoryRounds = 3;
constexpr int kRealCopies = 20000;
// Each real file behind this many APP15 segments of the greatest length, for
// the cold cost of the traces in files read where the walks land.
constexpr int kPaddingSegments = 16;
constexpr int kPaddingLength = 65533;
constexpr int kPaddedCopies = 5;

// Sizes of the encoded pictures and how many of each per hundred files: most
// are small, a few are large, as in a real folder of pictures (about 1 MB on
// average, so 3,000 files make some 3 GB).
struct SizeShare {
  std::size_t bytes;
  int perHundred;
};
constexpr SizeShare kShares[] = {
    {10'000, 20},   {30'000, 20},   {100'000, 20},  {300'000, 15},   {1'000'000, 10},
    {2'000'000, 6}, {4'000'000, 4}, {8'000'000, 3}, {12'000'000, 1}, {20'000'000, 1},
};
constexpr int kFiles = 3000;
constexpr int kFilesPerFolder = 100;

// A tree like a user's, with a heavy tail: the real files, most of them a
// few kilobytes and some microseconds of work each, with now and then (about
// one in 300, at places the seed picks) a large picture of 20, 60 or 150 MB,
// each 100 to 1,000 times the real files' median cost, as camera files and
// panoramas among small ones are.
constexpr int kMixedFiles = 20000;
constexpr int kMixedFilesPerFolder = 500;
constexpr int kMixedHeavyOneIn = 300;
constexpr std::size_t kHeavySizes[] = {20'000'000, 60'000'000, 150'000'000};
constexpr int kMixedRounds = 61;
// Trees one folder wide, with a file at the bottom, for the walk's time
// against depth.
constexpr int kShallowDepth = 500;
constexpr int kDeepDepth = 2000;
constexpr int kDepthRounds = 21;

// A photograph-like picture: smooth shading with grain, so that it encodes to
// a realistic size rather than to almost nothing.
QImage Picture(int width, int height, unsigned seed) {
  QImage image(width, height, QImage::Format_RGB32);
  std::mt19937 noise(seed);
  std::uniform_int_distribution<int> grain(-24, 24);
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const int r = (x * 255 / width + grain(noise)) & 0xFF;
      const int g = (y * 255 / height + grain(noise)) & 0xFF;
      const int b = ((x + y) * 127 / (width + height) + 64 + grain(noise)) & 0xFF;
      line[x] = qRgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
    }
  }
  return image;
}

QByteArray Encode(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(92);
  writer.write(image);
  return bytes;
}

// A real encoding of about `target` bytes: a small sample gives the bytes per
// pixel, and the picture is sized from that.
QByteArray EncodedOfSize(std::size_t target, unsigned seed) {
  const QByteArray sample = Encode(Picture(256, 256, seed));
  const double perPixel = static_cast<double>(sample.size()) / (256.0 * 256.0);
  const double pixels = static_cast<double>(target) / perPixel;
  const int width = std::max(16, static_cast<int>(std::sqrt(pixels * 4.0 / 3.0)));
  const int height = std::max(16, static_cast<int>(pixels / width));
  return Encode(Picture(width, height, seed));
}

QByteArray Segment(std::uint8_t code, const QByteArray& body) {
  QByteArray segment;
  const int length = body.size() + 2;
  segment.append(char(0xFF)).append(char(code));
  segment.append(char(length >> 8)).append(char(length & 0xFF));
  return segment + body;
}

// What an editor leaves behind: a Photoshop resource block in APP13.
QByteArray Photoshop3Block(int number) {
  QByteArray body("Photoshop 3.0", 14);
  body += "8BIM";
  body += QByteArray(2, 0x04).append(char(0x04)).append(char(0x00));
  body += QByteArray(200 + number % 300, 0x20);
  return Segment(0xED, body);
}

// An APP13 segment without the trace, and comments with and without it.
QByteArray OtherApp13(int number) {
  return Segment(0xED, QByteArray("Adobe_CM") + QByteArray(40 + number % 50, 0x01));
}
QByteArray Comment(const QByteArray& text) {
  return Segment(0xFE, text);
}

// After the start-of-image marker, where editors put their segments.
QByteArray Spliced(const QByteArray& encoded, int number) {
  QByteArray segments;
  switch (number % 8) {
    case 0:
      segments = Photoshop3Block(number);
      break;
    case 1:
      segments = Comment("Edited in Photoshop");
      break;
    case 2:
      segments = OtherApp13(number) + Comment("holiday " + QByteArray::number(number));
      break;
    case 3:
      segments = Comment("scanned at 600 dpi");
      break;
    default:
      break;  // straight from the encoder
  }
  return encoded.left(2) + segments + encoded.mid(2);
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder + "/" + name;
}

bool WriteFile(const std::string& path, const QByteArray& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.constData(), bytes.size());
  return static_cast<bool>(out);
}

void MakeCorpus(const std::string& folder) {
  std::printf("making the corpus in %s ...\n", folder.c_str());
  std::vector<QByteArray> pictures;
  std::vector<int> shareOfFile;
  unsigned seed = 1;
  for (const SizeShare& share : kShares) {
    pictures.push_back(EncodedOfSize(share.bytes, seed++));
    std::printf("  a picture of %lld bytes\n", static_cast<long long>(pictures.back().size()));
  }
  std::vector<int> order;
  for (std::size_t i = 0; i < std::size(kShares); ++i) {
    order.insert(order.end(), kShares[i].perHundred, static_cast<int>(i));
  }
  ::mkdir(folder.c_str(), 0755);
  for (int number = 0; number < kFiles; ++number) {
    const std::string sub = Join(folder, "set" + std::to_string(number / kFilesPerFolder));
    ::mkdir(sub.c_str(), 0755);
    const QByteArray& picture = pictures[order[number % order.size()]];
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%05d.jpg", number);
    if (!WriteFile(Join(sub, name), Spliced(picture, number))) {
      std::fprintf(stderr, "cannot write the corpus in %s\n", folder.c_str());
      std::exit(3);
    }
  }
  WriteFile(Join(folder, ".complete"), "yes");
}

// The files below `folder` whose names end in .jpg, in byte order; an empty
// list, with `error` set, when the folder or one below it cannot be read.
std::vector<std::string> CorpusFiles(const std::string& folder, std::uint64_t& bytes,
                                     std::error_code& error) {
  std::vector<std::string> files;
  bytes = 0;
  error.clear();
  for (std::filesystem::recursive_directory_iterator entries(folder, error), end;
       !error && entries != end; entries.increment(error)) {
    const std::filesystem::directory_entry& entry = *entries;
    const std::string path = entry.path().native();
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".jpg") == 0 &&
        entry.is_regular_file(error)) {
      files.push_back(path);
      bytes += entry.file_size(error);
    }
    if (error) {
      break;
    }
  }
  if (error) {
    return {};
  }
  std::sort(files.begin(), files.end());
  return files;
}

// As above, for a folder this program made or checked: one that cannot be
// read ends the run with a message rather than an abort.
std::vector<std::string> CorpusFiles(const std::string& folder, std::uint64_t& bytes) {
  std::error_code error;
  std::vector<std::string> files = CorpusFiles(folder, bytes, error);
  if (error) {
    std::fprintf(stderr, "bench_scan_corpus: cannot read %s: %s\n", folder.c_str(),
                 error.message().c_str());
    std::exit(3);
  }
  return files;
}

// Every measurement copies from the folder of real files or times the scanner
// over it: one that is missing, unreadable or holds no JPEG file is said at
// once, before minutes go into making the other corpora.
void CheckRealFiles(const std::string& source) {
  std::uint64_t bytes = 0;
  std::error_code error;
  const std::vector<std::string> files = CorpusFiles(source, bytes, error);
  if (!error && !files.empty()) {
    return;
  }
  if (error) {
    std::fprintf(stderr, "bench_scan_corpus: cannot read the folder of real files %s: %s\n",
                 source.c_str(), error.message().c_str());
  } else {
    std::fprintf(stderr, "bench_scan_corpus: no .jpg files in the folder of real files %s\n",
                 source.c_str());
  }
  std::fprintf(stderr,
               "Pass a folder of JPEG files as REAL: bench_scan_corpus [FOLDER [REAL]], or "
               "--traces, --memory or --walks followed by REAL (see --help).\n");
  std::exit(2);
}

// The real files of `source`, copied to kRealCopies files in folders of 500.
void MakeRealCorpus(const std::string& source, const std::string& folder) {
  std::printf("making the corpus of real files in %s ...\n", folder.c_str());
  std::uint64_t bytes = 0;
  const std::vector<std::string> originals = CorpusFiles(source, bytes);
  if (originals.empty()) {
    std::fprintf(stderr, "no real files in %s\n", source.c_str());
    std::exit(3);
  }
  std::filesystem::create_directories(folder);
  for (int number = 0; number < kRealCopies; ++number) {
    const std::string sub = Join(folder, "d" + std::to_string(number / 500));
    std::filesystem::create_directories(sub);
    const std::string& original = originals[number % originals.size()];
    const std::string name = std::filesystem::path(original).stem().native();
    std::filesystem::copy_file(original, Join(sub, name + "_" + std::to_string(number) + ".jpg"),
                               std::filesystem::copy_options::overwrite_existing);
  }
  WriteFile(Join(folder, ".complete"), "yes");
}

// The mixed tree: links to the real files of `realFolder` in their order,
// with links to large pictures made here among them. Links, so that the
// tree costs little disk; a link is read as any file is.
void MakeMixedCorpus(const std::string& realFolder, const std::string& folder) {
  std::printf("making the mixed tree in %s ...\n", folder.c_str());
  std::uint64_t bytes = 0;
  const std::vector<std::string> real = CorpusFiles(realFolder, bytes);
  std::filesystem::create_directories(folder);
  std::vector<std::string> heavy;
  unsigned seed = 100;
  for (const std::size_t size : kHeavySizes) {
    const std::string path =
        Join(folder, "heavy-" + std::to_string(size / 1'000'000) + ".jpeg-source");
    const QByteArray picture = Spliced(EncodedOfSize(size, seed), static_cast<int>(seed));
    ++seed;
    std::printf("  a large picture of %lld bytes\n", static_cast<long long>(picture.size()));
    if (!WriteFile(path, picture)) {
      std::fprintf(stderr, "cannot write the mixed tree in %s\n", folder.c_str());
      std::exit(3);
    }
    heavy.push_back(path);
  }
  std::mt19937 pick(7);
  std::uniform_int_distribution<int> oneIn(0, kMixedHeavyOneIn - 1);
  // Shares of the three sizes: 3, 2 and 1 in 6.
  const int shares[] = {0, 0, 0, 1, 1, 2};
  int heavyCount = 0;
  for (int number = 0; number < kMixedFiles; ++number) {
    const std::string sub = Join(folder, "m" + std::to_string(number / kMixedFilesPerFolder));
    std::filesystem::create_directories(sub);
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%05d.jpg", number);
    const bool isHeavy = oneIn(pick) == 0;
    const std::string& target =
        isHeavy ? heavy[shares[heavyCount++ % 6]] : real[number % real.size()];
    std::filesystem::create_hard_link(target, Join(sub, name));
  }
  std::printf("  %d of %d files large\n", heavyCount, kMixedFiles);
  WriteFile(Join(folder, ".complete"), "yes");
}

// Processes that keep every core busy, as other work on the machine does,
// started before a contender's rounds and stopped after them: every
// contender runs among the same number.
class Spinners {
 public:
  explicit Spinners(unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        for (volatile unsigned long spin = 0;; spin = spin + 1) {
        }
      }
      if (pid > 0) {
        pids_.push_back(pid);
      }
    }
  }
  ~Spinners() {
    for (const pid_t pid : pids_) {
      ::kill(pid, SIGKILL);
    }
    for (const pid_t pid : pids_) {
      ::waitpid(pid, nullptr, 0);
    }
  }
  Spinners(const Spinners&) = delete;
  Spinners& operator=(const Spinners&) = delete;

 private:
  std::vector<pid_t> pids_;
};

void WriteLines(const std::string& path, const std::vector<std::string>& lines) {
  std::ofstream out(path, std::ios::trunc);
  for (const std::string& line : lines) {
    out << line << '\n';
  }
}

// Drops the files' pages from the page cache; no root needed for clean pages.
void Evict(const std::vector<std::string>& files) {
  for (const std::string& file : files) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
      ::close(fd);
    }
  }
}

// The bytes of the files in the page cache, as fincore counts them.
std::uint64_t CachedBytes(const std::vector<std::string>& files) {
  std::uint64_t total = 0;
  constexpr std::size_t kPerCall = 2000;
  for (std::size_t first = 0; first < files.size(); first += kPerCall) {
    bench::Command command = {"fincore", "--bytes", "--noheadings", "--output", "RES"};
    command.insert(command.end(), files.begin() + first,
                   files.begin() + std::min(files.size(), first + kPerCall));
    std::istringstream in(bench::RunChild(command, {true, true}).output);
    for (std::uint64_t value = 0; in >> value;) {
      total += value;
    }
  }
  return total;
}

// The peak resident set of the command, in kilobytes, as GNU time reads it
// from a process that it starts itself: one started from this process would
// have this process's resident set counted in.
long PeakKilobytes(const bench::Command& command, const std::string& workFolder) {
  const std::string report = Join(workFolder, "peak.txt");
  bench::Command timed = {"/usr/bin/time", "-f", "%M", "-o", report};
  timed.insert(timed.end(), command.begin(), command.end());
  bench::RunChild(timed);
  // The figure stands on the last line, behind a line on the exit status
  // when it is not 0.
  std::ifstream in(report);
  long kilobytes = 0;
  for (std::string line; std::getline(in, line);) {
    kilobytes = std::atol(line.c_str());
  }
  return kilobytes;
}

// A contender: a name and the commands it runs at once.
struct Contender {
  std::string name;
  std::vector<bench::Command> commands;
  std::vector<double> times;
};

// Every contender once to warm up, then `rounds` rounds of all in turn; with
// `cold`, the files are evicted before each run.
void RunRounds(std::vector<Contender>& contenders, int rounds, bool cold,
               const std::vector<std::string>& files) {
  if (!cold) {
    for (Contender& contender : contenders) {
      bench::RunTogether(contender.commands);
    }
  }
  for (int round = 0; round < rounds; ++round) {
    for (Contender& contender : contenders) {
      if (cold) {
        Evict(files);
      }
      contender.times.push_back(bench::RunTogether(contender.commands).seconds);
    }
  }
  for (const Contender& contender : contenders) {
    const bench::Figures figures = bench::Summarise(contender.times);
    if (figures.median < 1) {
      std::printf("  %-44s %8.2f ms (min %.2f ms)\n", contender.name.c_str(), figures.median * 1e3,
                  figures.min * 1e3);
    } else {
      std::printf("  %-44s %8.3f s (min %.3f s)\n", contender.name.c_str(), figures.median,
                  figures.min);
    }
  }
}

bench::Figures Of(const Contender& contender) {
  return bench::Summarise(contender.times);
}

// The file list split into one argument file per core, an ExifTool for each
// at once, as a careful user gives ExifTool the cores the scanner gets.
Contender ExifTool(const std::vector<std::string>& files, unsigned cores,
                   const std::string& listFolder) {
  Contender contender{"exiftool -fast2 -json, " + std::to_string(cores) + " at once", {}, {}};
  std::vector<std::vector<std::string>> lists(cores);
  for (std::size_t i = 0; i < files.size(); ++i) {
    lists[i % cores].push_back(files[i]);
  }
  for (unsigned core = 0; core < cores; ++core) {
    if (lists[core].empty()) {
      continue;
    }
    const std::string list = Join(listFolder, "exiftool-" + std::to_string(core) + ".txt");
    WriteLines(list, lists[core]);
    contender.commands.push_back({"exiftool", "-fast2", "-json", "-@", list});
  }
  return contender;
}

bench::Command Cat(const std::vector<std::string>& files) {
  bench::Command command = {"cat", "--"};
  command.insert(command.end(), files.begin(), files.end());
  return command;
}

// Warm and cold rounds over one corpus; false when a goal was missed.
bool MeasureCorpus(const std::string& title, const std::string& folder, unsigned cores,
                   const std::string& workFolder, double exiftoolGoal) {
  std::uint64_t bytes = 0;
  const std::vector<std::string> files = CorpusFiles(folder, bytes);
  std::printf("\n%s: %zu files, %.2f GB, in %s\n", title.c_str(), files.size(), bytes / 1e9,
              folder.c_str());
  std::vector<Contender> warm = {
      {"tessaroll-scan --json", {{TESSAROLL_SCAN, "--json", folder}}, {}},
      ExifTool(files, cores, workFolder),
      {"cat", {Cat(files)}, {}},
  };
  std::printf(" warm cache, %d rounds:\n", kRounds);
  RunRounds(warm, kRounds, false, files);
  bool met = true;
  const bench::Figures exif = bench::Ratio(Of(warm[1]), Of(warm[0]));
  if (exiftoolGoal > 0) {
    met = bench::Report(" ExifTool on equal cores / tessaroll-scan", exif, exiftoolGoal, false);
  } else {
    bench::Note(" ExifTool on equal cores / tessaroll-scan", exif);
  }
  met = bench::Report(" tessaroll-scan / cat", bench::Ratio(Of(warm[0]), Of(warm[2])), 1.0) && met;

  // The report says for each file what the reference walk says, and both
  // end a file's walk at the first segment that holds the text: the same
  // work. The JSON lines list every segment as well, so the scanner then
  // walks each file to its end, as the reference does only for a file
  // without the text, or for every file when told to.
  std::vector<Contender> walks = {
      {"tessaroll-scan (its report)", {{TESSAROLL_SCAN, folder}}, {}},
      {"tessaroll-scan --json", {{TESSAROLL_SCAN, "--json", folder}}, {}},
      {"reference walk in C, same threads", {{REFERENCE_WALK, std::to_string(cores), folder}}, {}},
      {"the same, each file to its end",
       {{REFERENCE_WALK, "--to-the-end", std::to_string(cores), folder}},
       {}},
  };
  // A report that cannot start (its language file missing) would be timed
  // as a very quick scan.
  for (int i = 0; i < 2; ++i) {
    if (bench::RunChild(walks[i].commands[0]).status > 1) {
      std::fprintf(stderr, "bench_scan_corpus: %s failed over %s\n", walks[i].name.c_str(),
                   folder.c_str());
      std::exit(3);
    }
  }
  std::printf(" warm cache, against the reference walk alone, %d rounds:\n", kReferenceRounds);
  RunRounds(walks, kReferenceRounds, false, files);
  met = bench::Report(" tessaroll-scan / reference walk, same verdicts",
                      bench::Ratio(Of(walks[0]), Of(walks[2])), 1.15) &&
        met;
  bench::Note(" tessaroll-scan --json / reference walk", bench::Ratio(Of(walks[1]), Of(walks[2])));
  met = bench::Report(" tessaroll-scan --json / reference walk to each file's end",
                      bench::Ratio(Of(walks[1]), Of(walks[3])), 1.15) &&
        met;
  std::printf("  peak resident set of tessaroll-scan: %.1f MB\n",
              PeakKilobytes(warm[0].commands[0], workFolder) / 1e3);

  std::vector<Contender> cold = {warm[0], warm[2], warm[1]};
  for (Contender& contender : cold) {
    contender.times.clear();
  }
  Evict(files);
  bench::RunTogether(cold[0].commands);
  const std::uint64_t cached = CachedBytes(files);
  std::printf(" cold cache (files evicted before each run), %d rounds:\n", kColdRounds);
  RunRounds(cold, kColdRounds, true, files);
  std::uint64_t pages = 0;
  for (const std::string& file : files) {
    pages += (std::filesystem::file_size(file) + 4095) / 4096;
  }
  std::printf(
      "  brought into the page cache by one scan: %.1f MB of %.1f MB (%.1f MB in whole pages)\n",
      cached / 1e6, bytes / 1e6, pages * 4096 / 1e6);
  met = bench::Report(" page cache filled by the scan / corpus",
                      static_cast<double>(cached) / static_cast<double>(bytes), 0.2) &&
        met;
  bench::Note(" cold: tessaroll-scan / cat", bench::Ratio(Of(cold[0]), Of(cold[1])));
  bench::Note(" cold: ExifTool on equal cores / tessaroll-scan",
              bench::Ratio(Of(cold[2]), Of(cold[0])));
  return met;
}

// The scanner's report and JSON lines against the reference walk doing the
// same work, in interleaved rounds; with `busy`, among as many spinning
// processes as cores, the same for every contender. False when a goal was
// missed.
bool MeasureAgainstReference(const std::string& title, const std::string& folder, unsigned cores,
                             int rounds, double goal, bool busy) {
  std::uint64_t bytes = 0;
  const std::vector<std::string> files = CorpusFiles(folder, bytes);
  std::printf("\n%s%s: %zu files, %.2f GB, in %s\n", title.c_str(),
              busy ? ", the machine busy" : "", files.size(), bytes / 1e9, folder.c_str());
  std::vector<Contender> walks = {
      {"tessaroll-scan (its report)", {{TESSAROLL_SCAN, folder}}, {}},
      // The traces are work the reference does not do.
      {"tessaroll-scan --json --no-traces",
       {{TESSAROLL_SCAN, "--json", "--no-traces", folder}},
       {}},
      {"reference walk in C, same threads", {{REFERENCE_WALK, std::to_string(cores), folder}}, {}},
      {"the same, each file to its end",
       {{REFERENCE_WALK, "--to-the-end", std::to_string(cores), folder}},
       {}},
  };
  for (int i = 0; i < 2; ++i) {
    if (bench::RunChild(walks[i].commands[0]).status > 1) {
      std::fprintf(stderr, "bench_scan_corpus: %s failed over %s\n", walks[i].name.c_str(),
                   folder.c_str());
      std::exit(3);
    }
  }
  std::printf(" warm cache, %d rounds%s:\n", rounds,
              busy ? (", " + std::to_string(cores) + " spinning processes").c_str() : "");
  {
    std::optional<Spinners> spinners;
    if (busy) {
      spinners.emplace(cores);
    }
    RunRounds(walks, rounds, false, files);
  }
  bool met = bench::Report(" tessaroll-scan / reference walk, same verdicts",
                           bench::Ratio(Of(walks[0]), Of(walks[2])), goal);
  met = bench::Report(" --json --no-traces / reference walk to each file's end",
                      bench::Ratio(Of(walks[1]), Of(walks[3])), goal) &&
        met;
  return met;
}

// Makes a tree `depth` folders deep below `folder`, a file at its bottom.
void MakeDeepTree(const std::string& folder, int depth) {
  std::filesystem::create_directories(folder);
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int level = 0; level < depth && fd >= 0; ++level) {
    ::mkdirat(fd, "d", 0755);
    const int below = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = below;
  }
  if (fd >= 0) {
    ::close(::openat(fd, "a.jpg", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    ::close(fd);
  }
  WriteFile(Join(folder, ".complete"), "yes");
}

// --list-files and the scan over a tree 2,000 folders deep against one 500
// deep: a walk in linear time takes about four times as long.
bool MeasureDepth(const std::string& workFolder) {
  std::printf("\nfolders one below the other, %d and %d deep:\n", kShallowDepth, kDeepDepth);
  std::vector<std::string> trees;
  for (const int depth : {kShallowDepth, kDeepDepth}) {
    trees.push_back(Join(workFolder, "deep-" + std::to_string(depth)));
    if (!std::filesystem::exists(Join(trees.back(), ".complete"))) {
      MakeDeepTree(trees.back(), depth);
    }
  }
  bool met = true;
  for (const bool list : {true, false}) {
    std::vector<Contender> contenders;
    for (std::size_t i = 0; i < trees.size(); ++i) {
      bench::Command command = {TESSAROLL_SCAN, "--json", trees[i]};
      if (list) {
        command = {TESSAROLL_SCAN, "--list-files", trees[i]};
      }
      contenders.push_back({(list ? "--list-files, " : "--json, ") +
                                std::to_string(i == 0 ? kShallowDepth : kDeepDepth) + " deep",
                            {command},
                            {}});
    }
    RunRounds(contenders, kDepthRounds, false, {});
    met = bench::Report(list ? " --list-files, 2,000 deep / 500 deep (linear: 4)"
                             : " --json, 2,000 deep / 500 deep (linear: 4)",
                        bench::Ratio(Of(contenders[1]), Of(contenders[0])), 6.0) &&
          met;
  }
  return met;
}

// The tags ExifTool is asked for: those the traces hold.
const bench::Command kTraceTags = {
    "-Software", "-XMP:CreatorTool", "-XMP:HistorySoftwareAgent", "-WriterName", "-ReaderName",
    "-PhotoshopQuality", "-Make", "-Model", "-ModifyDate", "-DateTimeOriginal",
    "-APP14:DCTEncodeVersion",
    // The structure's: the sizes, the
    // thumbnail, the tables' quality.
    "-ImageWidth", "-ImageHeight", "-ExifImageWidth", "-ExifImageHeight", "-ThumbnailOffset",
    "-ThumbnailLength", "-JPEGQualityEstimate"};

// The bytes of the pages that the header segments the traces read (APP1,
// APP13, APP14, DQT, the frame) stand in, marker and length included: what reading the
// traces may add to a cold scan at most.
std::uint64_t HeaderPageBytes(const std::vector<std::string>& files) {
  constexpr std::uint64_t kPage = 4096;
  constexpr std::uint64_t kMarkerAndLength = 4;
  std::uint64_t total = 0;
  for (const std::string& file : files) {
    jpeg::FileByteSource source(file);
    std::set<std::uint64_t> pages;
    jpeg::WalkHeader(
        source,
        [](std::uint8_t code) {
          return code == 0xE1 || code == 0xED || code == 0xEE || code == 0xDB ||
                 jpeg::IsFrameCode(code);
        },
        [&pages](const jpeg::HeaderSegment& segment) {
          const std::uint64_t first = (segment.offset - kMarkerAndLength) / kPage;
          const std::uint64_t last = (segment.offset + segment.bytes.size) / kPage;
          for (std::uint64_t page = first; page <= last; ++page) {
            pages.insert(page);
          }
        });
    total += pages.size() * kPage;
  }
  return total;
}

// Each real file behind 1 MB of APP15 segments, so that it is read where the
// walks land rather than whole, and the header segments lie beyond what a
// scan reads anyway.
void MakePaddedRealCorpus(const std::string& source, const std::string& folder) {
  std::printf("making the padded real files in %s ...\n", folder.c_str());
  std::uint64_t bytes = 0;
  std::filesystem::create_directories(folder);
  QByteArray padding;
  for (int i = 0; i < kPaddingSegments; ++i) {
    padding += Segment(0xEF, QByteArray(kPaddingLength, 'P'));
  }
  int number = 0;
  for (const std::string& original : CorpusFiles(source, bytes)) {
    std::ifstream in(original, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), {});
    if (content.size() < 2) {
      continue;
    }
    const QByteArray padded =
        QByteArray(content.data(), 2) + padding +
        QByteArray(content.data() + 2, static_cast<qsizetype>(content.size() - 2));
    for (int copy = 0; copy < kPaddedCopies; ++copy) {
      WriteFile(Join(folder, std::to_string(number++) + ".jpg"), padded);
    }
  }
  WriteFile(Join(folder, ".complete"), "yes");
}

// --json with the traces and the assessment against --json --no-traces and
// against ExifTool
// asked for the same tags on equal cores, warm; and the bytes a cold scan
// brings into the page cache with and without them.
bool MeasureTraces(const std::string& folder, const std::string& paddedFolder, unsigned cores,
                   const std::string& workFolder) {
  std::uint64_t bytes = 0;
  const std::vector<std::string> files = CorpusFiles(folder, bytes);
  std::printf("\ntraces in --json over the corpus of real files: %zu files, %.2f GB\n",
              files.size(), bytes / 1e9);
  Contender exiftool = ExifTool(files, cores, workFolder);
  exiftool.name = "exiftool -fast2 -json, the traces' tags, " + std::to_string(cores) + " at once";
  for (bench::Command& command : exiftool.commands) {
    command.insert(command.begin() + 3, kTraceTags.begin(), kTraceTags.end());
  }
  std::vector<Contender> warm = {
      {"tessaroll-scan --json (with traces)", {{TESSAROLL_SCAN, "--json", folder}}, {}},
      {"tessaroll-scan --json --no-traces",
       {{TESSAROLL_SCAN, "--json", "--no-traces", folder}},
       {}},
      exiftool,
  };
  std::printf(" warm cache, %d rounds:\n", kRounds);
  RunRounds(warm, kRounds, false, files);
  bool met = bench::Report(" ExifTool, same tags, equal cores / tessaroll-scan --json",
                           bench::Ratio(Of(warm[2]), Of(warm[0])), 50, false);
  bench::Note(" --json with traces / --json --no-traces", bench::Ratio(Of(warm[0]), Of(warm[1])));

  // Cold: what one scan of each kind brings into the page cache, in turn,
  // over the real files as they are (read whole) and behind padding (read
  // where the walks land).
  for (const std::string& coldFolder : {folder, paddedFolder}) {
    const std::vector<std::string> coldFiles = CorpusFiles(coldFolder, bytes);
    std::uint64_t cached[2] = {0, 0};
    for (int round = 0; round < kColdRounds; ++round) {
      for (int which = 0; which < 2; ++which) {
        Evict(coldFiles);
        bench::Command command = {TESSAROLL_SCAN, "--json", coldFolder};
        if (which == 1) {
          command.insert(command.begin() + 2, "--no-traces");
        }
        bench::RunTogether({command});
        cached[which] = std::max(cached[which], CachedBytes(coldFiles));
      }
    }
    const std::uint64_t header = HeaderPageBytes(coldFiles);
    const double grown = static_cast<double>(cached[0]) - static_cast<double>(cached[1]);
    std::printf(
        " cold, %zu files of %.1f MB in %s:\n  page cache after one scan: %.2f MB with traces,"
        " %.2f MB without; the header segments' pages: %.2f MB\n",
        coldFiles.size(), bytes / 1e6, coldFolder.c_str(), cached[0] / 1e6, cached[1] / 1e6,
        header / 1e6);
    met =
        bench::Report(" cold bytes added by the traces / header segments' pages",
                      header > 0 ? std::max(0.0, grown) / static_cast<double>(header) : 0.0, 1.0) &&
        met;
  }
  return met;
}

// Few small files: the scanner's fixed cost against cat's.
bool MeasureSmallFolder(const std::string& folder) {
  std::uint64_t bytes = 0;
  const std::vector<std::string> files = CorpusFiles(folder, bytes);
  std::printf("\nsmall folder: %zu files, %.0f KB, in %s\n", files.size(), bytes / 1e3,
              folder.c_str());
  std::vector<Contender> contenders = {
      {"tessaroll-scan --json", {{TESSAROLL_SCAN, "--json", folder}}, {}},
      {"cat", {Cat(files)}, {}},
  };
  RunRounds(contenders, kSmallRounds, false, files);
  return bench::Report(" tessaroll-scan / cat", bench::Ratio(Of(contenders[0]), Of(contenders[1])),
                       1.0);
}

// One large file: the default number of threads against one.
bool MeasureOneFile(const std::string& file) {
  std::printf("\none file: %s, %.1f MB\n", file.c_str(), std::filesystem::file_size(file) / 1e6);
  std::vector<Contender> contenders = {
      {"tessaroll-scan --json", {{TESSAROLL_SCAN, "--json", file}}, {}},
      {"tessaroll-scan --json -j 1", {{TESSAROLL_SCAN, "--json", "-j", "1", file}}, {}},
  };
  RunRounds(contenders, kSmallRounds, false, {file});
  return bench::Report(" default -j / -j 1", bench::Ratio(Of(contenders[0]), Of(contenders[1])),
                       1.1);
}

// Folders of 1,000, 10,000 and 100,000 links to one real file, and one file
// of 1 GB: the scanner's peak resident set must not grow with them.
bool MeasureMemory(const std::string& original, const std::string& workFolder) {
  std::printf("\npeak resident set of tessaroll-scan --json:\n");
  bool met = true;
  long fewest = 1;
  for (const int count : {1000, 10000, 100000}) {
    const std::string folder = Join(workFolder, "links-" + std::to_string(count));
    if (!std::filesystem::exists(Join(folder, ".complete"))) {
      std::filesystem::remove_all(folder);
      for (int i = 0; i < count; ++i) {
        const std::string sub = Join(folder, "d" + std::to_string(i / 1000));
        std::filesystem::create_directories(sub);
        // A copy of the file for every 50,000 links, below the file
        // system's limit of links to one file.
        const std::string copy = Join(workFolder, "original-" + std::to_string(i / 50000) + ".jpg");
        if (!std::filesystem::exists(copy)) {
          std::filesystem::copy_file(original, copy);
        }
        std::filesystem::create_hard_link(copy, Join(sub, std::to_string(i) + ".jpg"));
      }
      WriteFile(Join(folder, ".complete"), "yes");
    }
    long peak = 0;
    for (int round = 0; round < kMemoryRounds; ++round) {
      peak = std::max(peak, PeakKilobytes({TESSAROLL_SCAN, "--json", folder}, workFolder));
    }
    std::printf("  %6d files: %.1f MB\n", count, peak / 1e3);
    if (count == 1000) {
      fewest = peak;
    } else if (count == 100000) {
      // The window may hold a few megabytes of results behind a slow file,
      // never more however many files come.
      met = bench::Report(" flat: peak at 100,000 files less at 1,000 (MB)", (peak - fewest) / 1e3,
                          4.0) &&
            met;
    }
  }
  // Two files of 1 GB, a real picture behind segments of the greatest length:
  // APP1 ones, which the walk jumps over, and comments, which it keeps and
  // searches, each as it reads it.
  struct Padded {
    const char* name;
    const char* what;
    char code;
  };
  for (const Padded& padded : {Padded{"one-1G.jpg", "APP1 segments", '\xE1'},
                               Padded{"one-1G-comments.jpg", "comments", '\xFE'}}) {
    const std::string big = Join(workFolder, padded.name);
    if (!std::filesystem::exists(big) || std::filesystem::file_size(big) < 1'000'000'000) {
      std::ifstream in(original, std::ios::binary);
      const std::string picture((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
      std::ofstream out(big, std::ios::binary | std::ios::trunc);
      out.write(picture.data(), 2);
      const std::string segment = std::string("\xFF", 1) + padded.code +
                                  std::string("\xFF\xFF", 2) +
                                  std::string(0xFFFD, padded.code == '\xFE' ? 'c' : '\0');
      for (std::uint64_t written = 2; written < 1'000'000'000; written += segment.size()) {
        out.write(segment.data(), static_cast<std::streamsize>(segment.size()));
      }
      out.write(picture.data() + 2, static_cast<std::streamsize>(picture.size() - 2));
    }
    long peak = 0;
    for (int round = 0; round < kMemoryRounds; ++round) {
      peak = std::max(peak, PeakKilobytes({TESSAROLL_SCAN, "--json", big}, workFolder));
    }
    std::printf("  one file of %.2f GB behind %s: %.1f MB\n", std::filesystem::file_size(big) / 1e9,
                padded.what, peak / 1e3);
    met = bench::Report(std::string(" at most 16 MB for the 1 GB file, ") + padded.what + " (MB)",
                        peak / 1e3, 16) &&
          met;
  }
  return met;
}

}  // namespace

int main(int argc, char* argv[]) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // progress shows as it comes
  QCoreApplication application(argc, argv);
  const std::string here = QCoreApplication::applicationDirPath().toStdString();
  // Any other option is a mistake, not a folder to make a corpus in.
  if (argc > 1 && argv[1][0] == '-' && std::string(argv[1]) != "--traces" &&
      std::string(argv[1]) != "--memory" && std::string(argv[1]) != "--walks") {
    const bool help = std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h";
    std::fprintf(help ? stdout : stderr,
                 "usage: %s [FOLDER [REAL]]\n"
                 "       %s --traces [REAL]\n"
                 "       %s --memory [REAL]\n"
                 "       %s --walks [REAL]\n"
                 "FOLDER: where the corpus of large files is, or is made (default: corpus/ "
                 "beside this program);\nREAL: the folder of real files to copy from.\n",
                 argv[0], argv[0], argv[0], argv[0]);
    return help ? 0 : 2;
  }
  CheckRealFiles(argc > 2 ? argv[2] : TESSAROLL_REAL_CORPUS);
  if (argc > 1 && std::string(argv[1]) == "--traces") {
    const std::string source = argc > 2 ? argv[2] : TESSAROLL_REAL_CORPUS;
    const std::string realFolder = Join(here, "corpus-real");
    const std::string paddedFolder = Join(here, "corpus-padded");
    const std::string workFolder = Join(here, "scan-work");
    std::filesystem::create_directories(workFolder);
    if (!std::filesystem::exists(Join(realFolder, ".complete"))) {
      MakeRealCorpus(source, realFolder);
    }
    if (!std::filesystem::exists(Join(paddedFolder, ".complete"))) {
      MakePaddedRealCorpus(source, paddedFolder);
    }
    ::sync();
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::printf("%u cores; medians of interleaved rounds, min in brackets\n", cores);
    return MeasureTraces(realFolder, paddedFolder, cores, workFolder) ? 0 : 1;
  }
  if (argc > 1 && std::string(argv[1]) == "--memory") {
    const std::string workFolder = Join(here, "scan-work");
    std::filesystem::create_directories(workFolder);
    std::uint64_t bytes = 0;
    const std::vector<std::string> real =
        CorpusFiles(argc > 2 ? argv[2] : TESSAROLL_REAL_CORPUS, bytes);
    return MeasureMemory(real.front(), workFolder) ? 0 : 1;
  }
  // Only the scanner against the reference walk, over every tree, quiet and
  // busy, and the walk against depth: what the scanner's runner is judged
  // by, without the minutes of ExifTool and the cold rounds.
  const bool walksOnly = argc > 1 && std::string(argv[1]) == "--walks";
  const std::string folder = argc > 1 && !walksOnly ? argv[1] : Join(here, "corpus");
  const std::string realSource = argc > 2 ? argv[2] : TESSAROLL_REAL_CORPUS;
  const std::string realFolder = Join(here, "corpus-real");
  const std::string workFolder = Join(here, "scan-work");
  std::filesystem::create_directories(workFolder);
  if (!std::filesystem::exists(Join(folder, ".complete"))) {
    MakeCorpus(folder);
  }
  if (!std::filesystem::exists(Join(realFolder, ".complete"))) {
    MakeRealCorpus(realSource, realFolder);
  }
  const std::string mixedFolder = Join(here, "corpus-mixed");
  if (!std::filesystem::exists(Join(mixedFolder, ".complete"))) {
    MakeMixedCorpus(realFolder, mixedFolder);
  }
  ::sync();  // so that every page of the corpora can be evicted
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  std::printf("%u cores; medians of interleaved rounds, min in brackets\n", cores);
  bool walksMet = true;
  if (walksOnly) {
    walksMet = MeasureAgainstReference("corpus of real files", realFolder, cores, kReferenceRounds,
                                       1.15, false) &&
               walksMet;
    walksMet = MeasureAgainstReference("the benchmark's corpus of large files", folder, cores,
                                       kReferenceRounds, 1.15, false) &&
               walksMet;
  }
  for (const bool busy : {false, true}) {
    walksMet = MeasureAgainstReference("mixed tree, a heavy tail", mixedFolder, cores, kMixedRounds,
                                       1.2, busy) &&
               walksMet;
  }
  walksMet = MeasureDepth(workFolder) && walksMet;
  if (walksOnly) {
    return walksMet ? 0 : 1;
  }

  bool met = MeasureCorpus("corpus of real files", realFolder, cores, workFolder, 100) && walksMet;
  met = MeasureCorpus("the benchmark's corpus of large files", folder, cores, workFolder, 0) && met;
  met = MeasureSmallFolder(realSource) && met;
  std::uint64_t bytes = 0;
  std::string tenMegabytes;
  for (const std::string& file : CorpusFiles(folder, bytes)) {
    const auto size = std::filesystem::file_size(file);
    if (size >= 8'000'000 && size <= 13'000'000) {
      tenMegabytes = file;
      break;
    }
  }
  met = MeasureOneFile(tenMegabytes) && met;
  const std::vector<std::string> real = CorpusFiles(realSource, bytes);
  met = MeasureMemory(real.front(), workFolder) && met;
  return met ? 0 : 1;
}
