// The window's load of JPEGs of 10 MB, 100 MB and 1 GB and of one of 100 MB
// in comments, against reading each file whole into memory with the advice
// the window's buffers get, warm and cold; the window's peak memory above
// that of the empty window during the load, against the file's size; and the
// load followed by the analysis. Each side runs as a process of its own, so
// that its peak resident set is its own.
//
//   bench_load_analysis [FILE]   (default: load-10M.jpg, load-100M.jpg,
//                                 load-1G.jpg and load-100M-comments.jpg
//                                 beside this program, made on the first run)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QImageWriter>

#include "BenchSupport.h"
#include "Spawn.h"
#include "app/MainForm.h"
#include "app/Startup.h"
#include "os/File.h"
#include "os/Memory.h"
#include "ui/Application.h"
#include "ui/Widgets.h"

namespace {

constexpr std::uint64_t kPictureSize = 10'000'000;
constexpr int kRounds = 5;
constexpr int kColdRounds = 3;
// A load of 10 MB takes a few milliseconds, which one busy moment of a shared
// machine doubles: the smaller files get more rounds, so that their median
// stands, while the 1 GB file keeps its few rounds of a second each.
constexpr std::uint64_t kSmallFile = 200'000'000;
constexpr int kSmallFileRounds = 21;
constexpr int kSmallFileColdRounds = 7;

void PadToSize(const std::string& path, std::uint64_t targetSize, char code) {
  std::ifstream in(path, std::ios::binary);
  const std::string picture((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ofstream out(path + ".part", std::ios::binary | std::ios::trunc);
  out.write(picture.data(), 2);
  std::uint64_t written = picture.size();
  const std::string segment = std::string("\xFF", 1) + code + std::string("\xFF\xFF", 2) +
                              std::string(0xFFFD, code == '\xFE' ? 'c' : '\0');
  while (written + segment.size() <= targetSize) {
    out.write(segment.data(), static_cast<std::streamsize>(segment.size()));
    written += segment.size();
  }
  out.write(picture.data() + 2, static_cast<std::streamsize>(picture.size() - 2));
  out.close();
  if (!out || std::rename((path + ".part").c_str(), path.c_str()) != 0) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(3);
  }
}

// Grain over shading, which a JPEG encoder cannot squeeze much: a picture of
// about 4.5 megapixels encodes to about 10 MB. A larger file is that picture
// behind segments of the greatest length up to the size, APP15 (`code` EF)
// or comments (FE): its bytes are loaded as any file's, while its preview
// stays that picture's.
void MakeBigJpeg(const std::string& path, std::uint64_t targetSize, char code) {
  std::printf("making %s ...\n", path.c_str());
  const int width = 3000;
  int height = 1500;
  for (;;) {
    QImage image(width, height, QImage::Format_RGB32);
    std::mt19937 noise(7);
    std::uniform_int_distribution<int> grain(0, 255);
    for (int y = 0; y < height; ++y) {
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < width; ++x) {
        line[x] = qRgb(grain(noise), (x + y) & 0xFF, grain(noise));
      }
    }
    QImageWriter writer(QString::fromStdString(path), "jpeg");
    writer.setQuality(97);
    if (!writer.write(image)) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      std::exit(3);
    }
    struct stat info {};
    ::stat(path.c_str(), &info);
    const auto size = static_cast<std::uint64_t>(info.st_size);
    std::printf("  %d x %d: %.1f MB\n", width, height, size / 1e6);
    if (size >= kPictureSize * 95 / 100) {
      PadToSize(path, targetSize, code);
      return;
    }
    height = static_cast<int>(height * (static_cast<double>(kPictureSize) / size) + 1);
  }
}

// Child: reads the file whole into memory that nothing has touched before,
// as any load of it must at least do; with `largePages`, into memory with the
// same advice that the window's buffers get.
int ReadWhole(const std::string& path, bool largePages) {
  os::InputFile file(path);
  const auto size = static_cast<std::size_t>(file.Size());
  const double seconds = bench::Seconds([&] {
    std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[size]);
    if (largePages) {
      os::PreferLargePages(bytes.get(), size);
    }
    if (file.Read(bytes.get(), size) != size) {
      std::exit(3);
    }
  });
  std::printf("%.6f\n", seconds);
  return 0;
}

// A child reports an error on its standard error and then fails: the
// program's own error box would wait for a person, and the benchmark would
// never end (as it did when started where no language.dat is found).
bool reported = false;
void ReportOnStandardError() {
  ui::Application::SetReporter([](const std::string& message) {
    std::fprintf(stderr, "error: %s\n", message.c_str());
    reported = true;
  });
}

// Child: the window as the program builds it, shown and left alone.
int EmptyWindow(int argc, char* argv[]) {
  QApplication application(argc, argv);
  ReportOnStandardError();
  const double seconds = bench::Seconds([&] {
    std::unique_ptr<app::TForm1> window = app::StartMainWindow();
    QApplication::processEvents();
  });
  std::printf("%.6f\n", seconds);
  return reported ? 4 : 0;
}

// Child: the window as the program builds it, "Load file" with the file
// picked in the dialog, until the window has painted; with `analyse`, then
// "Analyse image" too.
int WindowLoad(const std::string& path, bool analyse, int argc, char* argv[]) {
  QApplication application(argc, argv);
  ReportOnStandardError();
  ui::OpenDialog::SetChooser(
      [&](const ui::OpenDialog&) { return std::optional<std::string>(path); });
  std::unique_ptr<app::TForm1> window = app::StartMainWindow();
  QApplication::processEvents();
  const double seconds = bench::Seconds([&] {
    window->Button1->Click();
    if (analyse) {
      window->Button2->Click();
    }
    QApplication::processEvents();
  });
  std::printf("%.6f\n", seconds);
  return reported ? 4 : 0;
}

// What the child measured itself, without its start-up.
double ChildSeconds(const std::vector<std::string>& command, long& peakKilobytes) {
  const bench::ChildRun run = bench::RunChild(command, {false, true});
  peakKilobytes = run.peakKilobytes;
  const double seconds = std::atof(run.output.c_str());
  if (run.status != 0 || seconds <= 0) {
    std::fprintf(stderr, "the child failed: %s\n", command[1].c_str());
    std::exit(3);
  }
  return seconds;
}

struct Made {
  const char* name;
  std::uint64_t bytes;
  const char* code;  // of the padding segments
};
constexpr Made kMade[] = {{"10M", 10'000'000, "EF"},
                          {"100M", 100'000'000, "EF"},
                          {"1G", 1'000'000'000, "EF"},
                          {"100M-comments", 100'000'000, "FE"}};

// Drops the file's pages from the page cache, so that the next run reads it
// from the disk.
void Evict(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
}

// One file's figures; false when a goal was missed.
bool MeasureFile(const std::string& program, const std::string& path, long emptyPeak) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  const double fileSize = static_cast<double>(info.st_size);
  std::printf("file: %s, %.1f MB\n", path.c_str(), fileSize / 1e6);
  long peak = 0;
  ChildSeconds({program, "read", path}, peak);  // brings the file into memory
  std::vector<double> reads;
  std::vector<double> largeReads;
  std::vector<double> loads;
  std::vector<double> analyses;
  long windowPeak = 0;
  long readPeak = 0;
  const bool small = fileSize <= kSmallFile;
  for (int i = 0; i < (small ? kSmallFileRounds : kRounds); ++i) {
    reads.push_back(ChildSeconds({program, "read", path}, peak));
    readPeak = std::max(readPeak, peak);
    largeReads.push_back(ChildSeconds({program, "read-large", path}, peak));
    loads.push_back(ChildSeconds({program, "window", path}, peak));
    windowPeak = std::max(windowPeak, peak);
    analyses.push_back(ChildSeconds({program, "window-analysis", path}, peak));
  }
  std::vector<double> coldReads;
  std::vector<double> coldLoads;
  for (int i = 0; i < (small ? kSmallFileColdRounds : kColdRounds); ++i) {
    Evict(path);
    coldReads.push_back(ChildSeconds({program, "read-large", path}, peak));
    Evict(path);
    coldLoads.push_back(ChildSeconds({program, "window", path}, peak));
  }
  const bench::Figures read = bench::Summarise(reads);
  const bench::Figures largeRead = bench::Summarise(largeReads);
  const bench::Figures load = bench::Summarise(loads);
  const bench::Figures analysis = bench::Summarise(analyses);
  const bench::Figures coldRead = bench::Summarise(coldReads);
  const bench::Figures coldLoad = bench::Summarise(coldLoads);
  std::printf(
      "  read: %.1f ms (min %.1f, peak %.0f MB); into huge pages: %.1f ms (min %.1f); load: "
      "%.1f ms (min %.1f, peak %.0f MB, empty window %.0f MB); load and analysis: %.1f ms (min "
      "%.1f)\n  cold: read into huge pages %.1f ms (min %.1f); load %.1f ms (min %.1f)\n",
      read.median * 1e3, read.min * 1e3, readPeak / 1e3, largeRead.median * 1e3,
      largeRead.min * 1e3, load.median * 1e3, load.min * 1e3, windowPeak / 1e3, emptyPeak / 1e3,
      analysis.median * 1e3, analysis.min * 1e3, coldRead.median * 1e3, coldRead.min * 1e3,
      coldLoad.median * 1e3, coldLoad.min * 1e3);
  bool met =
      bench::Report("  load / reading with the same advice", bench::Ratio(load, largeRead), 1.5);
  met = bench::Report("  cold: load / reading with the same advice",
                      bench::Ratio(coldLoad, coldRead), 1.5) &&
        met;
  bench::Note("  load / reading into plain memory", bench::Ratio(load, read));
  bench::Note("  load and analysis / reading with the same advice",
              bench::Ratio(analysis, largeRead));
  met = bench::Report("  window's peak above the empty window's / file size",
                      (windowPeak - emptyPeak) * 1024.0 / fileSize, 1.2) &&
        met;
  return met;
}

}  // namespace

int main(int argc, char* argv[]) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (argc == 3 && std::strcmp(argv[1], "read") == 0) {
    return ReadWhole(argv[2], false);
  }
  if (argc == 3 && std::strcmp(argv[1], "read-large") == 0) {
    return ReadWhole(argv[2], true);
  }
  if (argc == 3 && std::strcmp(argv[1], "window") == 0) {
    return WindowLoad(argv[2], false, argc, argv);
  }
  if (argc == 3 && std::strcmp(argv[1], "window-analysis") == 0) {
    return WindowLoad(argv[2], true, argc, argv);
  }
  if (argc == 3 && std::strcmp(argv[1], "empty") == 0) {
    return EmptyWindow(argc, argv);
  }
  if (argc == 5 && std::strcmp(argv[1], "make") == 0) {
    MakeBigJpeg(argv[2], std::strtoull(argv[3], nullptr, 10),
                static_cast<char>(std::strtoul(argv[4], nullptr, 16)));
    return 0;
  }
  if (!bench::UsePrivateRuntimeFolder()) {
    return 3;
  }
  // This process stays lean, since its children's peaks count its own in.
  const std::string program = std::filesystem::read_symlink("/proc/self/exe").native();
  std::vector<std::string> paths;
  if (argc > 1) {
    // Each child would otherwise meet the file on its own and end in an
    // uncaught error; one message here names it once.
    const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      std::fprintf(stderr, "bench_load_analysis: cannot read %s: %s\n", argv[1],
                   std::strerror(errno));
      return 2;
    }
    ::close(fd);
    paths.push_back(argv[1]);
  } else {
    const std::string folder = program.substr(0, program.rfind('/') + 1);
    for (const Made& made : kMade) {
      const std::string path = folder + "load-" + made.name + ".jpg";
      struct stat info {};
      if (::stat(path.c_str(), &info) != 0 &&
          bench::RunChild({program, "make", path, std::to_string(made.bytes), made.code},
                          {false, false})
                  .status != 0) {
        return 3;
      }
      paths.push_back(path);
    }
  }
  long emptyPeak = 0;
  for (int i = 0; i < kRounds; ++i) {
    long peak = 0;
    ChildSeconds({program, "empty", "-"}, peak);
    emptyPeak = std::max(emptyPeak, peak);
  }
  bool met = true;
  for (const std::string& path : paths) {
    met = MeasureFile(program, path, emptyPeak) && met;
  }
  return met ? 0 : 1;
}
