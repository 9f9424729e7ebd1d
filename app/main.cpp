#include <QApplication>

#include "app/Startup.h"
#include "ui/Application.h"

int main(int argc, char* argv[]) {
  // The command line is ignored: Qt is shown only the program's name.
  int qtArgc = argc > 0 ? 1 : 0;
  char* qtArgv[] = {argc > 0 ? argv[0] : nullptr, nullptr};
  ui::Application::KeepNoSettings();
  QApplication application(qtArgc, qtArgv);
  ui::Application::Guard([] {
    std::unique_ptr<TForm1> window = StartMainWindow();
    QApplication::exec();
  });
  return 0;
}
