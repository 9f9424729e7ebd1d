#include "scan/Progress.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <ostream>

#include "scan/Output.h"
#include "scan/ScanTexts.h"

namespace scan {

namespace {

// A scan shorter than this shows no line at all.
constexpr auto kQuietStart = std::chrono::milliseconds(500);
// Often enough to look alive, rarely enough to cost nothing.
constexpr auto kRedraw = std::chrono::milliseconds(100);
// For a terminal that does not give its width.
constexpr unsigned kUsualColumns = 80;
// A line is never cut below this, however narrow the terminal claims to be.
constexpr unsigned kFewestColumns = 20;

// Back to the line's start and blank to its end.
constexpr char kClearLine[] = "\r\x1b[K";
constexpr char kCut[] = "...";

// Whether a line stands on the terminal, for a signal that ends the program:
// its handler may only read a lock-free flag and write.
std::atomic<bool> lineShown{false};

// Ctrl-C or a kill while the line stands: the shell's prompt then starts on a
// clean row. The signal then does what it would have done, so the exit
// status still says how the program ended.
void ClearAndEnd(int signal) {
  if (lineShown.load()) {
    const ssize_t written = ::write(STDERR_FILENO, kClearLine, sizeof kClearLine - 1);
    static_cast<void>(written);
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// ", 7 s left", rounded up as a wait is; nothing before the first file is
// done, when no rate is known.
std::string TimeLeft(std::uint64_t files, double rate) {
  if (rate <= 0) {
    return std::string();
  }
  const double seconds = std::ceil(static_cast<double>(files) / rate);
  char text[64];
  if (seconds < 60) {
    std::snprintf(text, sizeof text, ", %.0f s left", seconds);
  } else if (seconds < 3600) {
    std::snprintf(text, sizeof text, ", %.0f min left", std::ceil(seconds / 60));
  } else {
    const auto minutes = static_cast<unsigned long long>(std::ceil(seconds / 60));
    std::snprintf(text, sizeof text, ", %llu h %02llu min left", minutes / 60, minutes % 60);
  }
  return text;
}

bool IsContinuationByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

Progress::Progress(std::ostream& out, std::ostream& terminal, unsigned columns)
    : out_(out), terminal_(terminal), columns_(columns) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    std::signal(signal, ClearAndEnd);
  }
  ticker_ = std::thread([this] { Tick(); });
}

Progress::~Progress() {
  Stop();
}

void Progress::Reading(const std::string& path) {
  const std::lock_guard<std::mutex> lock(path_mutex_);
  path_ = path;
}

void Progress::Done(bool found) {
  done_.fetch_add(1, std::memory_order_relaxed);
  if (found) {
    found_.fetch_add(1, std::memory_order_relaxed);
  }
}

void Progress::Total(std::uint64_t total) {
  total_.store(total, std::memory_order_relaxed);
}

std::unique_lock<std::mutex> Progress::Hold() {
  std::unique_lock<std::mutex> lock(print_mutex_);
  ClearLocked();
  return lock;
}

bool Progress::Write(const std::string& text, bool sameTerminal) {
  const std::lock_guard<std::mutex> lock(print_mutex_);
  if (!sameTerminal || !drawn_ || text.empty()) {
    out_ << text;
    return static_cast<bool>(out_);
  }
  ClearLocked();
  out_ << text;
  DrawLocked();
  return static_cast<bool>(out_);
}

void Progress::Stop() {
  {
    const std::lock_guard<std::mutex> lock(print_mutex_);
    stopping_ = true;
  }
  stop_signal_.notify_all();
  if (ticker_.joinable()) {
    ticker_.join();
  }
  const std::lock_guard<std::mutex> lock(print_mutex_);
  ClearLocked();
}

void Progress::ClearLocked() {
  if (drawn_) {
    terminal_ << kClearLine << std::flush;
    drawn_ = false;
    lineShown.store(false);
  }
}

std::string Progress::Line(std::uint64_t done, std::uint64_t found, double seconds,
                           const std::string& path, unsigned columns, std::uint64_t total) {
  char counts[192];
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  if (total == 0) {
    std::snprintf(
        counts, sizeof counts, "%s: %llu files, %llu with trace, %.0f files/s: ", kProgramName,
        static_cast<unsigned long long>(done), static_cast<unsigned long long>(found), rate);
  } else {
    std::snprintf(counts, sizeof counts,
                  "%s: %llu of %llu files, %llu with trace, %.0f files/s%s: ", kProgramName,
                  static_cast<unsigned long long>(done), static_cast<unsigned long long>(total),
                  static_cast<unsigned long long>(found), rate,
                  TimeLeft(total > done ? total - done : 0, rate).c_str());
  }
  std::string line = counts;
  // One column short of the width: a line that fills it would wrap on some
  // terminals, and the next redraw would then clear only the second row.
  const std::size_t width = (columns == 0 ? kUsualColumns : std::max(columns, kFewestColumns)) - 1;
  const std::string shown = PrintableText(path);
  if (line.size() + shown.size() <= width) {
    return line + shown;
  }
  if (line.size() + sizeof kCut - 1 >= width) {
    return line.substr(0, width);
  }
  std::size_t from = shown.size() - (width - line.size() - (sizeof kCut - 1));
  // Never half a character: a cut inside a UTF-8 sequence would show as junk.
  while (from < shown.size() && IsContinuationByte(shown[from])) {
    ++from;
  }
  return line + kCut + shown.substr(from);
}

void Progress::Tick() {
  std::unique_lock<std::mutex> lock(print_mutex_);
  if (stop_signal_.wait_until(lock, start_ + kQuietStart, [this] { return stopping_; })) {
    return;
  }
  do {
    DrawLocked();
  } while (!stop_signal_.wait_for(lock, kRedraw, [this] { return stopping_; }));
}

void Progress::DrawLocked() {
  std::string path;
  {
    const std::lock_guard<std::mutex> pathLock(path_mutex_);
    path = path_;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
  // The results written since the last redraw go out first, so that they
  // stand above the line rather than behind it.
  out_.flush();
  // Before the line is out: a signal that comes as soon as it shows must
  // find it to clear. Clearing a row that the line has not reached yet
  // costs nothing, as the line starts with a return.
  lineShown.store(true);
  // One write, so the terminal never shows the line half drawn.
  terminal_ << std::string(drawn_ ? kClearLine : "\r") +
                   Line(done_.load(std::memory_order_relaxed),
                        found_.load(std::memory_order_relaxed), seconds, path, columns_,
                        total_.load(std::memory_order_relaxed))
            << std::flush;
  drawn_ = true;
}

}  // namespace scan
