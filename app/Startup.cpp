/*
 * Gives the error report this program's exception texts and chosen language, builds the main
 * window and picks its language file. StartMainWindow installs both hooks before creating the
 * form, so they are in place while its create handler runs. That handler calls LanguageFileToRead,
 * so SetProgramPath must come first.
 */
#include "app/Startup.h"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "app/SystemObjects.h"
#include "lang/LanguageFile.h"
#include "lang/MessageTexts.h"
#include "scan/Wording.h"
#include "support/CustomException.h"
#include "ui/Application.h"

namespace app {

namespace {

std::optional<std::string> DescribeCustomException() {
  try {
    // Rethrows the exception now being handled to learn its type; called with none in flight, this
    // would end the program.
    throw;
  } catch (const support::CustomException& error) {
    return error.Message();
  } catch (...) {
    return std::nullopt;
  }
}

constexpr char kLanguageFileName[] = "language.dat";

std::string& ProgramPath() {
  static std::string path;
  return path;
}

// An error box speaks the language chosen in the window, where the language
// file carries the message.
std::string InChosenLanguage(const std::string& message) {
  if (Form1 == nullptr) {
    return message;
  }
  try {
    return lang::TranslateMessage(CaptionTable, message,
                                  lang::LanguageIndex(Form1->ComboBox1->Text()));
  } catch (const support::CustomException&) {
    return message;
  }
}

}  // namespace

void SetProgramPath(const std::string& path) {
  ProgramPath() = path;
}

std::string LanguageFileToRead() {
  std::error_code error;
  // A failed check counts as no file here, since this overload reports errors through its argument
  // instead of throwing.
  if (std::filesystem::exists(kLanguageFileName, error) || ProgramPath().empty()) {
    return kLanguageFileName;
  }
  const std::string installed = scan::FindLanguageFile(scan::LanguageFilePlaces("", ProgramPath()));
  return installed.empty() ? kLanguageFileName : installed;
}

std::unique_ptr<TForm1> StartMainWindow() {
  ui::Application::SetDescriber(DescribeCustomException);
  ui::Application::SetTranslator(InChosenLanguage);
  return ui::Application::CreateForm(Form1);
}

}  // namespace app
