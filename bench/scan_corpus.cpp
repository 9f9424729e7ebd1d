// The scanner over a corpus of real encoded JPEGs, against ExifTool asked for
// the same facts in one process for all files, and against reading the files
// whole with cat. The corpus is made on the first run and kept for the next.
//
//   bench_scan_corpus [FOLDER]   (default: corpus/ beside this program)
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include "BenchSupport.h"
#include "Spawn.h"
#include "os/TreeWalk.h"

namespace {

constexpr int kRounds = 5;
constexpr int kExifToolRounds = 3;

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

std::vector<std::string> CorpusFiles(const std::string& folder, std::uint64_t& bytes) {
  std::vector<std::string> files;
  bytes = 0;
  os::TreeWalk walk(folder);
  os::TreeWalk::Item item;
  while (walk.Next(item)) {
    struct stat info {};
    if (item.error.empty() && item.path.size() > 4 &&
        item.path.compare(item.path.size() - 4, 4, ".jpg") == 0 &&
        ::stat(item.path.c_str(), &info) == 0) {
      files.push_back(item.path);
      bytes += static_cast<std::uint64_t>(info.st_size);
    }
  }
  return files;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double MedianRun(const std::vector<std::string>& command, int rounds) {
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    times.push_back(bench::RunChild(command).seconds);
  }
  return Median(times);
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication application(argc, argv);
  const std::string folder =
      argc > 1 ? argv[1] : QCoreApplication::applicationDirPath().toStdString() + "/corpus";
  struct stat info {};
  if (::stat(Join(folder, ".complete").c_str(), &info) != 0) {
    MakeCorpus(folder);
  }
  std::uint64_t bytes = 0;
  const std::vector<std::string> files = CorpusFiles(folder, bytes);
  std::printf("corpus: %zu files, %.2f GB, in %s\n", files.size(), bytes / 1e9, folder.c_str());

  const std::vector<std::string> scan = {TESSAROLL_SCAN, "--json", folder};
  const std::vector<std::string> scanOneJob = {TESSAROLL_SCAN, "--json", "-j", "1", folder};
  const std::vector<std::string> exiftool = {"exiftool",   "-fast2",         "-j",
                                             "-r",         "-Photoshop:all", "-IPTC:all",
                                             "-APP13:all", "-Comment",       folder};
  std::vector<std::string> catCommand = {"cat"};
  catCommand.insert(catCommand.end(), files.begin(), files.end());
  const std::vector<std::string>& cat = catCommand;

  // Once each first, so that every contender finds the files in memory.
  for (const auto* command : {&cat, &scan, &exiftool}) {
    bench::RunChild(*command);
  }
  std::vector<double> scanTimes;
  std::vector<double> scanOneJobTimes;
  std::vector<double> catTimes;
  for (int i = 0; i < kRounds; ++i) {
    scanTimes.push_back(bench::RunChild(scan).seconds);
    scanOneJobTimes.push_back(bench::RunChild(scanOneJob).seconds);
    catTimes.push_back(bench::RunChild(cat).seconds);
  }
  const double scanTime = Median(scanTimes);
  const double scanOneJobTime = Median(scanOneJobTimes);
  const double catTime = Median(catTimes);
  const double exiftoolTime = MedianRun(exiftool, kExifToolRounds);
  std::printf("tessaroll-scan: %.3f s (-j 1: %.3f s); cat: %.3f s; exiftool: %.3f s\n", scanTime,
              scanOneJobTime, catTime, exiftoolTime);

  bool met = bench::Report("ExifTool / tessaroll-scan", exiftoolTime / scanTime, 100, false);
  met = bench::Report("cat / tessaroll-scan", catTime / scanTime, 1, false) && met;
  bench::Note("cat / tessaroll-scan -j 1", catTime / scanOneJobTime);
  return met ? 0 : 1;
}
