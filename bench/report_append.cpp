// The cost of one report line must not grow with the lines already written:
// the 100,000th append is timed against the 10th.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include <QApplication>

#include "BenchSupport.h"
#include "Spawn.h"
#include "app/MainForm.h"
#include "ui/Colour.h"

namespace {

constexpr int kLate = 100000;
constexpr int kEarly = 10;
constexpr int kSamples = 200;

const std::string kLine =
    "/home/user/Pictures/holiday/IMG_0042.jpg analysed: authenticity score 95 of 100.";

// Fills a fresh pane with `before` lines, then times `kSamples` further appends
// and returns the time of one.
// The window is shown and every append is painted, as for a user.
double TimePerAppendAfter(int before) {
  app::TForm1 form;
  form.Show();
  for (int i = 0; i < before; ++i) {
    form.AddReportLine(kLine, i % 2 == 0 ? support::clBtnFace : support::clRed);
  }
  QApplication::processEvents();
  const double total = bench::Seconds([&] {
    for (int i = 0; i < kSamples; ++i) {
      form.AddReportLine(kLine, support::clBtnFace);
      QApplication::processEvents();
    }
  });
  return total / kSamples;
}

}  // namespace

int main(int argc, char* argv[]) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (!bench::UsePrivateRuntimeFolder()) {
    return 3;
  }
  QApplication application(argc, argv);
  std::vector<double> earlyRuns;
  for (int i = 0; i < 5; ++i) {
    earlyRuns.push_back(TimePerAppendAfter(kEarly - 1));
  }
  std::sort(earlyRuns.begin(), earlyRuns.end());
  const double early = earlyRuns[earlyRuns.size() / 2];
  const double late = TimePerAppendAfter(kLate - 1);
  std::printf("append after %d lines: %.1f us; after %d lines: %.1f us\n", kEarly - 1, early * 1e6,
              kLate - 1, late * 1e6);
  const bool met = bench::Report("AddReportLine: 100,000th append / 10th", late / early, 1.5);
  return met ? 0 : 1;
}
