#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace bench {

// Seconds taken by one run of the action.
inline double Seconds(const std::function<void()>& action) {
  const auto start = std::chrono::steady_clock::now();
  action();
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(end - start).count();
}

// The median of several runs: steadier than the mean on a shared machine.
inline double MedianSeconds(int runs, const std::function<void()>& action) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    times.push_back(Seconds(action));
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// One line per figure: what was measured, the ratio, the goal, and whether it
// was met. Returns true when it was.
inline bool Report(const std::string& what, double ratio, double goal, bool atMost = true) {
  const bool met = atMost ? ratio <= goal : ratio >= goal;
  std::printf("%-60s %8.3f  (goal %s %.2f)  %s\n", what.c_str(), ratio, atMost ? "<=" : ">=", goal,
              met ? "met" : "MISSED");
  return met;
}

// A ratio shown for comparison only, with no goal.
inline void Note(const std::string& what, double ratio) {
  std::printf("%-60s %8.3f  (no goal)\n", what.c_str(), ratio);
}

}  // namespace bench
