/*
 * Gives the tests byte buffers, files, readable records and a main window that runs without a
 * person. WindowTest moves into a temporary folder, resets the program's global objects and
 * installs hooks that answer the open dialog and collect error messages; TearDown undoes this,
 * since those globals outlive the test. Between the two, a test sets up its language file, calls
 * StartWindow, and then loads files and reads the pane.
 */
#include "TestSupport.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>

#include "app/Startup.h"
#include "app/SystemObjects.h"
#include "jpeg/FileLoad.h"
#include "support/CustomException.h"
#include "ui/Application.h"
#include "ui/Widgets.h"

namespace testing_support {

std::string TestName(const char* name) {
  std::string test;
  for (const char* c = name; *c != '\0'; ++c) {
    // Works byte by byte, so a two-byte UTF-8 letter becomes two underscores in the C locale. Rows
    // whose names differ only in punctuation would get the same test name, which GoogleTest does
    // not accept.
    test += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  }
  return test;
}

std::string Fixture(const std::string& name) {
  return std::string(TESSAROLL_FIXTURES) + "/" + name;
}

std::string ShippedLanguageFile() {
  return TESSAROLL_LANGUAGE_FILE;
}

jpeg::Bytes Join(std::initializer_list<jpeg::Bytes> pieces) {
  jpeg::Bytes joined;
  for (const jpeg::Bytes& piece : pieces) {
    joined.insert(joined.end(), piece.begin(), piece.end());
  }
  return joined;
}

jpeg::Bytes Text(const std::string& text) {
  return jpeg::Bytes(text.begin(), text.end());
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in Record's namespace. A
// caption of 40 bytes is still printed; one of 41 prints as "41 bytes".
void PrintTo(const Record& record, std::ostream* out) {
  *out << "{" << record.language << ", " << testing::PrintToString(record.name) << ", "
       << (record.caption.size() > 40 ? std::to_string(record.caption.size()) + " bytes"
                                      : testing::PrintToString(record.caption))
       << "}";
}

std::vector<Record> Records(const std::vector<lang::LangCaptions>& table) {
  std::vector<Record> records;
  for (const lang::LangCaptions& entry : table) {
    EXPECT_EQ(entry.component, nullptr) << entry.name;
    records.push_back({entry.language, entry.name, entry.caption});
  }
  return records;
}

std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const support::CustomException& error) {
    return error.Message();
  }
  // A CustomException with an empty message gives the same answer as no exception. Exceptions of
  // other types pass through to the test.
  return "";
}

jpeg::Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty buffer, which is why SetUp checks the size of what
  // it read.
  return jpeg::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const jpeg::Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

void WriteAll(const std::string& path, const std::string& text) {
  WriteAll(path, jpeg::Bytes(text.begin(), text.end()));
}

std::vector<PaneLine> PaneLines(const app::TForm1& form) {
  std::vector<PaneLine> lines;
  const QTextDocument* document = form.RichEdit1->Editor()->document();
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    const bool last = !block.next().isValid();
    // Text ending in a line break leaves an empty last block: "a", "b" and a final break make
    // three blocks but two lines. Empty blocks further up are kept.
    if (last && block.text().isEmpty()) {
      break;
    }
    QTextCharFormat format = block.charFormat();
    // The colour of a line with text is that of its first fragment; an empty line has no fragment,
    // so the block's own format stands in.
    if (block.begin() != block.end()) {
      format = block.begin().fragment().charFormat();
    }
    lines.push_back({ui::ToBytes(block.text()), format.foreground().color()});
  }
  return lines;
}

void ExpectDesignerTexts(const app::TForm1& form) {
  EXPECT_EQ(form.Button1->Caption(), "Load file");
  EXPECT_EQ(form.Button2->Caption(), "Analyse image");
  EXPECT_EQ(form.Button3->Caption(), "Comlex analys");
  EXPECT_EQ(form.Label4->Caption(), "Language");
  EXPECT_EQ(form.Label1->Caption(), "Label1");
  EXPECT_EQ(form.Label3->Caption(), "Label3");
  EXPECT_EQ(form.Label5->Caption(), "Label5");
}

QColor PaneColour(const app::TForm1& form, support::Colour colour) {
  return ui::ToQColor(colour, form.RichEdit1->Editor()->palette());
}

void WindowTest::SetUp() {
  ASSERT_TRUE(folder_.isValid());
  // Taken before the move, so that TearDown can go back.
  previous_folder_ = std::filesystem::current_path().native();
  std::filesystem::current_path(ui::ToBytes(folder_.path()));
  app::CurrentJpg.markers.clear();
  const jpeg::Bytes shippedLanguageFile = ReadAll(ShippedLanguageFile());
  ASSERT_FALSE(shippedLanguageFile.empty());
  WriteAll(InFolder("language.dat"), shippedLanguageFile);
  app::CaptionTable.clear();
  app::JpegBytes.Release();
  app::RawFileBytes.Release();
  app::CurrentFileName.clear();
  ui::OpenDialog::SetCurrentFolderAsDefault(false);
  ui::Application::SetReporter([this](const std::string& message) { errors_.push_back(message); });
  ui::OpenDialog::SetChooser([this](const ui::OpenDialog& dialog) {
    dialog_start_folders_.push_back(dialog.EffectiveInitialDir());
    std::optional<std::string> answer = dialog_answer_;
    // An answer serves one dialog; a second one without a new answer counts as cancelled.
    dialog_answer_.reset();
    return answer;
  });
}

void WindowTest::TearDown() {
  // window_ owns the window, so Form1 would dangle after this until it is cleared.
  window_.reset();
  app::Form1 = nullptr;
  // Its records point into the window that has just gone.
  app::CaptionTable.clear();
  // The chooser and the reporter capture this fixture and must not outlive it.
  ui::OpenDialog::SetChooser(nullptr);
  ui::Application::SetReporter(nullptr);
  ui::OpenDialog::SetCurrentFolderAsDefault(false);
  ui::Application::SetTranslator(nullptr);
  ui::Application::UseToolkitLanguage("EN");
  app::SetProgramPath("");
  // Leaves the temporary folder before folder_, destroyed with the fixture, deletes it.
  std::filesystem::current_path(previous_folder_);
}

app::TForm1& WindowTest::StartWindow() {
  window_ = app::StartMainWindow();
  return *window_;
}

void WindowTest::NextDialogAnswer(std::optional<std::string> name) {
  dialog_answer_ = std::move(name);
}

void WindowTest::LoadFile(const std::string& name) {
  // Must be set before the click that asks for it. StartWindow has to have run, as window_ is null
  // until then.
  NextDialogAnswer(name);
  window_->Button1->Click();
}

void WindowTest::WriteLanguageFile(const std::string& content) {
  WriteAll(InFolder("language.dat"), content);
}

void WindowTest::RemoveLanguageFile() {
  // The result is ignored, so removing a file that is already gone does no harm.
  std::remove(InFolder("language.dat").c_str());
}

std::string WindowTest::InFolder(const std::string& name) const {
  return ui::ToBytes(folder_.path()) + "/" + name;
}

}  // namespace testing_support
