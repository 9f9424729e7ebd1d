#pragma once

#include <memory>

#include "app/MainForm.h"

// Teaches the error report the system's own exception, then builds the main
// window, runs its create handler under that report and shows it. Needs a
// QApplication.
std::unique_ptr<TForm1> StartMainWindow();
