// The window's load and analysis of a 200 MB JPEG, against reading that file
// whole; and the window's peak memory against the file's size. Each side runs
// as a process of its own, so that its peak resident set is its own.
//
//   bench_load_analysis [FILE]   (default: big.jpg beside this program, made
//                                 on the first run)
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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

constexpr std::uint64_t kTargetSize = 200'000'000;
constexpr int kRounds = 5;

// Grain over shading, which a JPEG encoder cannot squeeze much: a picture of
// about 90 megapixels encodes to about 200 MB.
void MakeBigJpeg(const std::string& path) {
  std::printf("making %s ...\n", path.c_str());
  const int width = 12000;
  int height = 7500;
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
    if (size >= kTargetSize * 95 / 100) {
      return;
    }
    height = static_cast<int>(height * (static_cast<double>(kTargetSize) / size) + 1);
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

// Child: the window as the program builds it, "Load file" with the file
// picked in the dialog, then "Analyse image", until the window has painted.
int WindowLoad(const std::string& path, int argc, char* argv[]) {
  QApplication application(argc, argv);
  ui::Application::SetReporter(
      [](const std::string& message) { std::fprintf(stderr, "error: %s\n", message.c_str()); });
  ui::OpenDialog::SetChooser(
      [&](const ui::OpenDialog&) { return std::optional<std::string>(path); });
  std::unique_ptr<TForm1> window = StartMainWindow();
  QApplication::processEvents();
  const double seconds = bench::Seconds([&] {
    window->Button1->Click();
    window->Button2->Click();
    QApplication::processEvents();
  });
  std::printf("%.6f\n", seconds);
  return 0;
}

// What the child measured itself, without its start-up.
double ChildSeconds(const std::vector<std::string>& command, long& peakKilobytes) {
  const bench::ChildRun run = bench::RunChild(command, false, true);
  peakKilobytes = run.peakKilobytes;
  const double seconds = std::atof(run.output.c_str());
  if (run.status != 0 || seconds <= 0) {
    std::fprintf(stderr, "the child failed: %s\n", command[1].c_str());
    std::exit(3);
  }
  return seconds;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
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
    return WindowLoad(argv[2], argc, argv);
  }
  if (argc == 3 && std::strcmp(argv[1], "make") == 0) {
    MakeBigJpeg(argv[2]);
    return 0;
  }
  // This process stays lean, since its children's peaks count its own in.
  const std::string program = std::filesystem::read_symlink("/proc/self/exe").native();
  const std::string path =
      argc > 1 ? argv[1] : program.substr(0, program.rfind('/') + 1) + "big.jpg";
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 &&
      bench::RunChild({program, "make", path}, false).status != 0) {
    return 3;
  }
  ::stat(path.c_str(), &info);
  const double fileSize = static_cast<double>(info.st_size);
  std::printf("file: %s, %.1f MB\n", path.c_str(), fileSize / 1e6);

  long peak = 0;
  ChildSeconds({program, "read", path}, peak);  // brings the file into memory
  std::vector<double> reads;
  std::vector<double> largeReads;
  std::vector<double> loads;
  long windowPeak = 0;
  long readPeak = 0;
  for (int i = 0; i < kRounds; ++i) {
    reads.push_back(ChildSeconds({program, "read", path}, peak));
    readPeak = std::max(readPeak, peak);
    largeReads.push_back(ChildSeconds({program, "read-large", path}, peak));
    loads.push_back(ChildSeconds({program, "window", path}, peak));
    windowPeak = std::max(windowPeak, peak);
  }
  const double read = Median(reads);
  const double largeRead = Median(largeReads);
  const double load = Median(loads);
  std::printf(
      "read: %.1f ms (peak %.0f MB), into huge pages: %.1f ms; load and analysis: %.1f ms "
      "(peak %.0f MB)\n",
      read * 1e3, readPeak / 1e3, largeRead * 1e3, load * 1e3, windowPeak / 1e3);
  bool met = bench::Report("Load and analysis / reading the file", load / read, 1.5);
  bench::Note("Load and analysis / reading into huge pages", load / largeRead);
  met =
      bench::Report("Peak memory of the window / file size", windowPeak * 1024.0 / fileSize, 2.3) &&
      met;
  return met ? 0 : 1;
}
