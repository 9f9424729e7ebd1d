#include "ui/Application.h"

#include <exception>
#include <utility>

#include <QApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
#include <QString>
#include <QTranslator>

namespace ui {

namespace {

// Used when an exception carries no text at all.
const char kUnknownError[] = "An unexpected error occurred.";

QPointer<QWidget>& MainWindow() {
  static QPointer<QWidget> window;
  return window;
}

void ShowErrorBox(const std::string& message) {
  Application::MakeErrorBox(message)->exec();
}

Application::Translator& CurrentTranslator() {
  static Application::Translator translator;
  return translator;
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

void Application::SetTranslator(Translator translator) {
  CurrentTranslator() = std::move(translator);
}

void Application::SetMainWindow(QWidget* window) {
  MainWindow() = window;
}

std::unique_ptr<QMessageBox> Application::MakeErrorBox(const std::string& message) {
  // The window that is active may be a dialog, or none at all while the main
  // window is still being made; the box is the main window's either way.
  QWidget* parent = MainWindow() != nullptr ? MainWindow().data() : QApplication::activeWindow();
  const QString title = parent != nullptr ? parent->window()->windowTitle() : QString();
  auto box = std::make_unique<QMessageBox>(QMessageBox::Critical, title, FromBytes(message),
                                           QMessageBox::Ok, parent);
  return box;
}

bool Application::UseToolkitLanguage(const std::string& language) {
  static QTranslator* russian = nullptr;
  if (russian != nullptr) {
    QCoreApplication::removeTranslator(russian);
  }
  if (language != "RU") {
    return true;
  }
  if (russian == nullptr) {
    // Lives as long as the program, as the application object keeps it.
    russian = new QTranslator(qApp);
    if (!russian->load(QStringLiteral("qtbase_ru"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
      delete russian;
      russian = nullptr;
      return false;
    }
  }
  QCoreApplication::installTranslator(russian);
  return true;
}

void Application::Guard(const std::function<void()>& action) {
  try {
    action();
  } catch (...) {
    std::string message;
    try {
      message = DescribeCurrentException();
      if (CurrentTranslator()) {
        message = CurrentTranslator()(message);
      }
    } catch (...) {
      message = kUnknownError;
    }
    CurrentReporter()(message);
  }
}

}  // namespace ui
