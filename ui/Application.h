#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/Widgets.h"

class QApplication;
class QMessageBox;
class QWidget;

namespace ui {

// The application object: owns the main window, runs the event loop, and is
// the one place where an error that escapes a handler is reported.
class Application {
 public:
  // Shows an error to the user; tests put a recorder in place of the box.
  using Reporter = std::function<void(const std::string& message)>;
  // Called inside a catch block; returns the message of an exception type this
  // layer does not know, or nothing.
  using Describer = std::function<std::optional<std::string>()>;

  // Qt keeps state of its own between runs, the file dialog's history, last
  // folder and view, in a settings file under the user's home. The program
  // keeps nothing between runs, so that store is pointed where nothing can be
  // written: a file made now would outlive the run, and a folder removed at
  // exit would still be left behind by a run that is killed. Call before the
  // application object exists.
  static void KeepNoSettings();

  static void SetReporter(Reporter reporter);
  static void SetDescriber(Describer describer);
  // Gives an error's text in the language the user chose; the text stays as
  // it is without one.
  using Translator = std::function<std::string(const std::string& message)>;
  static void SetTranslator(Translator translator);

  // The error box as the report shows it: titled with the main window's
  // title, over the main window, even before that window is shown. Tests
  // look at it without showing it.
  static std::unique_ptr<QMessageBox> MakeErrorBox(const std::string& message);

  // Qt's own texts (the file dialog's, the boxes' buttons) in the language
  // "EN" or "RU", from the translations installed with Qt; false when none
  // is installed for it, and Qt then speaks English.
  static bool UseToolkitLanguage(const std::string& language);

  // Runs the action; anything it throws is reported and swallowed, so no
  // exception ever crosses the event loop.
  static void Guard(const std::function<void()>& action);

  // Builds the form, makes it reachable through `global` before its create
  // handler runs, runs that handler under the error report, then shows it.
  template <typename T>
  static std::unique_ptr<T> CreateForm(T*& global) {
    auto form = std::make_unique<T>();
    global = form.get();
    SetMainWindow(form->Widget());
    Guard([&] { form->OnCreate(); });
    form->Show();
    return form;
  }

 private:
  static void SetMainWindow(QWidget* window);
};

}  // namespace ui
