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

// What several runs of one thing took: the least, the one least disturbed by
// the rest of a shared machine, and the median, steadier than the mean.
struct Figures {
  double min = 0;
  double median = 0;
};

inline Figures Summarise(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? Figures{} : Figures{values.front(), values[values.size() / 2]};
}

// A over B for the mins and for the medians.
inline Figures Ratio(const Figures& a, const Figures& b) {
  return {a.min / b.min, a.median / b.median};
}

// One line per figure: what was measured, the ratio of the medians (and of
// the mins), the goal, and whether the median met it. Returns true when it
// did.
inline bool Report(const std::string& what, Figures ratio, double goal, bool atMost = true) {
  const bool met = atMost ? ratio.median <= goal : ratio.median >= goal;
  std::printf("%-58s %8.3f (min %7.3f)  (goal %s %.2f)  %s\n", what.c_str(), ratio.median,
              ratio.min, atMost ? "<=" : ">=", goal, met ? "met" : "MISSED");
  return met;
}
inline bool Report(const std::string& what, double ratio, double goal, bool atMost = true) {
  return Report(what, Figures{ratio, ratio}, goal, atMost);
}

// A ratio shown for comparison only, with no goal.
inline void Note(const std::string& what, Figures ratio) {
  std::printf("%-58s %8.3f (min %7.3f)  (no goal)\n", what.c_str(), ratio.median, ratio.min);
}
inline void Note(const std::string& what, double ratio) {
  Note(what, Figures{ratio, ratio});
}

}  // namespace bench
