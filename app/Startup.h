#pragma once

#include <memory>
#include <string>

#include "app/MainForm.h"

namespace app {

// Teaches the error report the system's own exception, then builds the main
// window, runs its create handler under that report and shows it. Needs a
// QApplication.
std::unique_ptr<TForm1> StartMainWindow();

// The program's own file, which the installed language file is found from;
// "" (the default) looks for none.
void SetProgramPath(const std::string& path);

// The language file that the window reads: "language.dat" in the current
// folder when there is one there, else the one the scanner finds from the
// program's file (beside it, then the installed one), else "language.dat",
// whose reading then fails as it always has.
std::string LanguageFileToRead();

}  // namespace app
