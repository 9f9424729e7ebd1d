#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <iosfwd>
#include <mutex>
#include <string>
#include <thread>

namespace scan {

// One line on the terminal of standard error, redrawn in place while a scan
// runs: files done, files with the trace so far, the rate, and the path being
// read. It shows only once the scan has run for a while, so a short scan
// prints nothing. Whatever else goes to the terminal is written under Hold(),
// which clears the line first, so the line never mixes with results or
// complaints; the results' stream is flushed before each redraw for the same
// reason.
class Progress {
 public:
  using Clock = std::chrono::steady_clock;

  // `columns`: the terminal's width, 0 when unknown.
  Progress(std::ostream& out, std::ostream& terminal, unsigned columns);
  // Stops redrawing and clears the line.
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Called from the scanning threads as each file is started.
  void Reading(const std::string& path);
  // Called as each result is delivered.
  void Done(bool found);
  // Called once every file to scan is known, with how many they are: the
  // line then shows the total and the time left.
  void Total(std::uint64_t total);
  // The lock under which anything else is written to the terminal; the line
  // is cleared when it is taken.
  std::unique_lock<std::mutex> Hold();
  // Writes a result to `out`. For `out` on the same terminal the line is
  // cleared, the result flushed and the line drawn again under it, so that
  // it stays in sight however fast results come. Gives false when `out` has
  // failed.
  bool Write(const std::string& text, bool sameTerminal);
  // Stops redrawing and clears the line; nothing is drawn after it.
  void Stop();

  // The line itself, cut to `columns` (at least a few): the path's start is
  // dropped first, as its end says most. `total`: the files to scan, once
  // known, else 0.
  static std::string Line(std::uint64_t done, std::uint64_t found, double seconds,
                          const std::string& path, unsigned columns, std::uint64_t total = 0);

 private:
  void Tick();
  void ClearLocked();
  void DrawLocked();

  std::ostream& out_;
  std::ostream& terminal_;
  unsigned columns_;
  Clock::time_point start_ = Clock::now();
  std::atomic<std::uint64_t> done_{0};
  std::atomic<std::uint64_t> found_{0};
  std::atomic<std::uint64_t> total_{0};

  std::mutex path_mutex_;
  std::string path_;

  // Held while writing to the terminal or to `out`.
  std::mutex print_mutex_;
  std::condition_variable stop_signal_;
  bool stopping_ = false;
  bool drawn_ = false;
  std::thread ticker_;
};

}  // namespace scan
