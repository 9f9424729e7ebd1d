#include <cstdlib>

#include <gtest/gtest.h>
#include <QApplication>

#include "ui/Application.h"

int main(int argc, char** argv) {
  // Every window in the tests is real but drawn off screen, before Qt starts.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  testing::InitGoogleTest(&argc, argv);
  ui::Application::KeepNoSettings();
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
