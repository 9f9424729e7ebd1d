#include <filesystem>
#include <system_error>

#include <QApplication>

#include "app/Startup.h"
#include "ui/Application.h"

int main(int argc, char* argv[]) {
  // The command line is ignored: Qt is shown only the program's name.
  int qtArgc = argc > 0 ? 1 : 0;
  char* qtArgv[] = {argc > 0 ? argv[0] : nullptr, nullptr};
  ui::Application::KeepNoSettings();
  // Where the installed language file is found from when the current folder
  // has none; the program's own file, whatever name it was started by.
  std::error_code error;
  app::SetProgramPath(std::filesystem::read_symlink("/proc/self/exe", error).native());
  QApplication application(qtArgc, qtArgv);
  ui::Application::Guard([] {
    std::unique_ptr<app::TForm1> window = app::StartMainWindow();
    QApplication::exec();
  });
  return 0;
}
