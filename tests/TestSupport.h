#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QColor>
#include <QTemporaryDir>

#include "app/MainForm.h"
#include "jpeg/Bytes.h"
#include "lang/LangCaptions.h"
#include "ui/Colour.h"

namespace testing_support {

// A test's name made of a row's name, every byte but letters and digits
// turned into '_'.
std::string TestName(const char* name);

// Names each test of a table after its row's `name`.
struct RowName {
  template <typename Row>
  std::string operator()(const testing::TestParamInfo<Row>& info) const {
    return TestName(info.param.name);
  }
};

// The folder of the small files that the tests read.
std::string Fixture(const std::string& name);

// The language file that ships with the program.
std::string ShippedLanguageFile();

jpeg::Bytes ReadAll(const std::string& path);
void WriteAll(const std::string& path, const jpeg::Bytes& bytes);
void WriteAll(const std::string& path, const std::string& text);

// Builds a buffer from pieces, so that a row can spell a text field as text.
jpeg::Bytes Join(std::initializer_list<jpeg::Bytes> pieces);
jpeg::Bytes Text(const std::string& text);

// A record of the language file without its component.
struct Record {
  std::int32_t language;
  std::string name;
  std::string caption;

  bool operator==(const Record& other) const {
    return language == other.language && name == other.name && caption == other.caption;
  }
};
// Long captions print as their size, so a failure stays readable.
void PrintTo(const Record& record, std::ostream* out);

// The table's records; none of them may be bound to a component yet.
std::vector<Record> Records(const std::vector<lang::LangCaptions>& table);

// The message of the CustomException that the action throws, or "" when it
// throws none.
std::string ErrorOf(const std::function<void()>& action);

struct PaneLine {
  std::string text;
  QColor colour;
};

// The report pane's lines as the user sees them, with the colour of each; the
// empty line that follows the last one is not counted.
std::vector<PaneLine> PaneLines(const app::TForm1& form);

// The texts the window's design gives its components, as they show when no
// language file has replaced them.
void ExpectDesignerTexts(const app::TForm1& form);

// The colour that a design colour shows as in the report pane.
QColor PaneColour(const app::TForm1& form, support::Colour colour);

// Runs each test in a folder of its own, with the system-wide objects as at
// start-up, no dialog that could wait for a person, and every error box
// recorded instead of shown. The folder holds the shipped language file unless
// the test writes its own or removes it before StartWindow(), which builds the
// main window as the program does.
class WindowTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Builds and shows the main window; `Form1` points at it.
  app::TForm1& StartWindow();
  app::TForm1& Window() { return *window_; }

  // What the open dialog returns when it runs next; nothing means cancel.
  void NextDialogAnswer(std::optional<std::string> name);
  // Chooses the file in the dialog and presses "Load file".
  void LoadFile(const std::string& name);

  // Replaces the language file in this test's folder; takes the file's bytes.
  void WriteLanguageFile(const std::string& content);
  void RemoveLanguageFile();

  // A path in this test's own folder, which is also the current folder.
  std::string InFolder(const std::string& name) const;

  std::vector<std::string> errors_;
  std::vector<std::string> dialog_start_folders_;

 private:
  QTemporaryDir folder_;
  std::string previous_folder_;
  std::optional<std::string> dialog_answer_;
  std::unique_ptr<app::TForm1> window_;
};

}  // namespace testing_support
