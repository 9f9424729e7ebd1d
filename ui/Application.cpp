#include "ui/Application.h"

#include <exception>
#include <utility>

#include <QApplication>
#include <QMessageBox>
#include <QSettings>
#include <QString>

namespace ui {

namespace {

// Used when an exception carries no text at all.
const char kUnknownError[] = "An unexpected error occurred.";

void ShowErrorBox(const std::string& message) {
  QWidget* parent = QApplication::activeWindow();
  const QString title = parent != nullptr ? parent->windowTitle() : QString();
  QMessageBox::critical(parent, title, FromBytes(message));
}

Application::Reporter& CurrentReporter() {
  static Application::Reporter reporter = ShowErrorBox;
  return reporter;
}

Application::Describer& CurrentDescriber() {
  static Application::Describer describer;
  return describer;
}

std::string DescribeCurrentException() {
  try {
    throw;
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    if (CurrentDescriber()) {
      if (std::optional<std::string> message = CurrentDescriber()()) {
        return *message;
      }
    }
    return kUnknownError;
  }
}

}  // namespace

void Application::KeepNoSettings() {
  // Beneath a file that is no folder, no folder can be made, by any user:
  // each attempt to save fails quietly, and there is nothing to read.
  const QString nowhere = QStringLiteral("/dev/null");
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, nowhere);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, nowhere);
}

void Application::SetReporter(Reporter reporter) {
  CurrentReporter() = reporter ? std::move(reporter) : Reporter(ShowErrorBox);
}

void Application::SetDescriber(Describer describer) {
  CurrentDescriber() = std::move(describer);
}

void Application::Guard(const std::function<void()>& action) {
  try {
    action();
  } catch (...) {
    std::string message;
    try {
      message = DescribeCurrentException();
    } catch (...) {
      message = kUnknownError;
    }
    CurrentReporter()(message);
  }
}

}  // namespace ui
