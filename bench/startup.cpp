// Start-up to the shown window, against a bare Qt window of the same size.
// Each is timed as a whole process, from launch until its window is shown,
// since loading the libraries and starting Qt is most of what a user waits for.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QWidget>
#include <QWindow>

#include "BenchSupport.h"
#include "Spawn.h"
#include "app/Startup.h"
#include "ui/Application.h"

namespace {

constexpr int kRuns = 25;

// Until the window system has the window and Qt has painted it.
void WaitUntilShown(QWidget* window) {
  while (!window->windowHandle() || !window->windowHandle()->isExposed()) {
    QApplication::processEvents();
  }
  QApplication::processEvents();
}

int ShowOnce(bool bare, int argc, char* argv[]) {
  QApplication application(argc, argv);
  if (bare) {
    QWidget window;
    window.setFixedSize(659, 312);
    window.show();
    WaitUntilShown(&window);
  } else {
    // An error box would wait for a person; a start-up that reports one is no
    // start-up worth timing.
    ui::Application::SetReporter([](const std::string& message) {
      std::fprintf(stderr, "start-up reported: %s\n", message.c_str());
      std::exit(1);
    });
    std::unique_ptr<app::TForm1> window = app::StartMainWindow();
    WaitUntilShown(window->Widget());
  }
  return 0;
}

double TimeProcess(const char* self, const char* mode) {
  const bench::ChildRun run = bench::RunChild({self, mode}, {false, false});
  if (run.status != 0) {
    std::fprintf(stderr, "the %s window did not start cleanly\n", mode);
    std::exit(2);
  }
  return run.seconds;
}

}  // namespace

int main(int argc, char* argv[]) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (argc == 2 && std::strcmp(argv[1], "bare") == 0) {
    return ShowOnce(true, argc, argv);
  }
  if (argc == 2 && std::strcmp(argv[1], "main") == 0) {
    return ShowOnce(false, argc, argv);
  }
  if (!bench::UsePrivateRuntimeFolder()) {
    return 3;
  }
  std::vector<double> bare;
  std::vector<double> ours;
  TimeProcess(argv[0], "bare");  // warms the file cache for both
  TimeProcess(argv[0], "main");
  for (int i = 0; i < kRuns; ++i) {
    bare.push_back(TimeProcess(argv[0], "bare"));
    ours.push_back(TimeProcess(argv[0], "main"));
  }
  const bench::Figures bareTime = bench::Summarise(bare);
  const bench::Figures oursTime = bench::Summarise(ours);
  std::printf("bare window: %.1f ms (min %.1f); main window: %.1f ms (min %.1f); %d launches\n",
              bareTime.median * 1e3, bareTime.min * 1e3, oursTime.median * 1e3, oursTime.min * 1e3,
              kRuns);
  const bool met = bench::Report("Start-up to shown window / bare Qt window",
                                 bench::Ratio(oursTime, bareTime), 1.3);
  return met ? 0 : 1;
}
