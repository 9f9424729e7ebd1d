#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QList>
#include <QMessageBox>
#include <QUrl>

#include "TestSupport.h"
#include "app/Startup.h"
#include "app/SystemObjects.h"
#include "lang/LanguageFile.h"
#include "lang/MessageTexts.h"
#include "ui/Application.h"
#include "ui/Widgets.h"

namespace {

using testing_support::WindowTest;

class StartedAnywhereTest : public WindowTest {
 protected:
  // A program installed under `prefix` of this test's folder: its file in
  // bin/, its texts in share/tessaroll/.
  std::string InstallUnder(const std::string& prefix, const std::string& installedTexts) {
    const std::string root = InFolder(prefix);
    std::filesystem::create_directories(root + "/bin");
    std::filesystem::create_directories(root + "/share/tessaroll");
    testing_support::WriteAll(root + "/share/tessaroll/language.dat", installedTexts);
    return root + "/bin/tessaroll";
  }
};

// The current folder's file still comes first; only without one is the
// installed file read, found as the scanner finds it.
TEST_F(StartedAnywhereTest, ReadsTheCurrentFolderFirstThenTheOneBesideOrUnderTheProgram) {
  struct Row {
    const char* name;
    bool inCurrentFolder;
    bool besideProgram;
    bool installed;
    const char* button1;  // "" when start-up fails on the missing file
  };
  const Row rows[] = {
      {"current folder wins", true, true, true, " Here"},
      {"beside the program", false, true, true, " Beside"},
      {"installed", false, false, true, " Installed"},
      {"none anywhere", false, false, false, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string prefix = testing_support::TestName(row.name);
    const std::string program = InstallUnder(prefix, "EN Button1 Installed\n");
    if (!row.installed) {
      std::filesystem::remove(InFolder(prefix + "/share/tessaroll/language.dat"));
    }
    if (row.besideProgram) {
      testing_support::WriteAll(InFolder(prefix + "/bin/language.dat"), "EN Button1 Beside\n");
    }
    if (row.inCurrentFolder) {
      WriteLanguageFile("EN Button1 Here\n");
    } else {
      RemoveLanguageFile();
    }
    app::SetProgramPath(program);
    errors_.clear();
    app::CaptionTable.clear();
    app::TForm1& form = StartWindow();
    if (*row.button1 == '\0') {
      EXPECT_EQ(errors_, std::vector<std::string>{"Unknown language"});
      EXPECT_EQ(form.Button1->Caption(), "Load file");
    } else {
      EXPECT_TRUE(errors_.empty()) << errors_.front();
      EXPECT_EQ(form.Button1->Caption(), row.button1);
    }
  }
}

// Every box is the main window's, titled as it is, even the one that start-up
// shows before the window is on screen.
TEST_F(StartedAnywhereTest, ErrorBoxesCarryTheWindowsTitle) {
  RemoveLanguageFile();
  app::TForm1& form = StartWindow();
  ASSERT_EQ(errors_, std::vector<std::string>{"Unknown language"});
  const std::unique_ptr<QMessageBox> box = ui::Application::MakeErrorBox(errors_.front());
  EXPECT_FALSE(form.Caption().empty());
  EXPECT_EQ(ui::ToBytes(box->windowTitle()), form.Caption());
  EXPECT_EQ(box->parentWidget(), form.Widget());
  EXPECT_EQ(ui::ToBytes(box->text()), "Unknown language");
}

// In Russian the dialog and the boxes are Qt's own Russian, and the boxes'
// texts the language file's where it has them.
TEST_F(StartedAnywhereTest, RussianBringsQtsRussianAndTheLanguageFilesMessages) {
  app::TForm1& form = StartWindow();
  ASSERT_TRUE(errors_.empty());
  const std::string missing = InFolder("missing.jpg");

  struct Row {
    int item;
    const char* cancel;
    const char* message;
  };
  const Row rows[] = {
      {1, "Отмена", "Не удаётся открыть «"},
      {0, "Cancel", "Cannot open \""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.item);
    form.ComboBox1->Pick(row.item);
    const std::unique_ptr<QFileDialog> dialog = form.OpenDialog1->MakeDialog();
    EXPECT_EQ(ui::ToBytes(dialog->labelText(QFileDialog::Reject)), row.cancel);
    // The boxes' buttons are named from the same translations.
    EXPECT_EQ(ui::ToBytes(QCoreApplication::translate("QPlatformTheme", "Cancel")),
              row.item == 1 ? "Отмена" : "Cancel");

    errors_.clear();
    LoadFile(missing);
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_EQ(errors_[0].rfind(row.message + missing, 0), 0u) << errors_[0];
  }
}

// Started from the menu the dialog opens in the program's folder; the user's
// own folders stand in its side bar, those that exist.
TEST_F(StartedAnywhereTest, FileDialogOffersHomePicturesAndDesktop) {
  const std::string home = InFolder("home");
  std::filesystem::create_directories(home + "/Pictures");
  std::filesystem::create_directories(home + "/Desktop");
  std::filesystem::create_directories(home + "/config");
  const char* previousHome = std::getenv("HOME");
  const std::string savedHome = previousHome != nullptr ? previousHome : "";
  const char* previousConfig = std::getenv("XDG_CONFIG_HOME");
  const std::optional<std::string> savedConfig =
      previousConfig != nullptr ? std::optional<std::string>(previousConfig) : std::nullopt;
  setenv("HOME", home.c_str(), 1);
  // No user-dirs.dirs: the folders are the usual ones under home.
  setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);

  app::TForm1& form = StartWindow();
  std::vector<std::string> places;
  for (const QUrl& place : form.OpenDialog1->MakeDialog()->sidebarUrls()) {
    places.push_back(ui::ToBytes(place.toLocalFile()));
  }
  const std::string start = form.OpenDialog1->EffectiveInitialDir();
  std::filesystem::remove_all(home + "/Desktop");
  std::vector<std::string> withoutDesktop;
  for (const QUrl& place : form.OpenDialog1->MakeDialog()->sidebarUrls()) {
    withoutDesktop.push_back(ui::ToBytes(place.toLocalFile()));
  }

  setenv("HOME", savedHome.c_str(), 1);
  if (savedConfig) {
    setenv("XDG_CONFIG_HOME", savedConfig->c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
  EXPECT_EQ(places, (std::vector<std::string>{home, home + "/Pictures", home + "/Desktop"}));
  EXPECT_EQ(withoutDesktop, (std::vector<std::string>{home, home + "/Pictures"}));
  // It still starts where it did.
  EXPECT_EQ(start, std::filesystem::current_path().native());
}

std::vector<lang::LangCaptions> Table(std::vector<std::vector<std::string>> rows) {
  std::vector<lang::LangCaptions> table;
  for (const auto& row : rows) {
    table.push_back({lang::LanguageIndex(row[0]), row[1], row[2], nullptr});
  }
  return table;
}

TEST(TranslateMessage, FillsTheChosenLanguagesTextWithTheMessagesRuns) {
  const std::vector<lang::LangCaptions> table = Table({
      {"EN", "MessageOpen", " Cannot open \"%1\": %2"},
      {"RU", "MessageOpen", " Не удаётся открыть «%1»: %2"},
      {"EN", "MessageOrder", " %2 before %1."},
      {"RU", "MessageOrder", " %1 после %2."},
      {"EN", "MessageEnglishOnly", " Only in English"},
      {"EN", "Button1", " Load file"},
      {"RU", "Button1", " Открыть файл"},
      {"EN", "MessageOpen", " never reached"},
  });
  struct Row {
    const char* name;
    const char* message;
    int language;
    const char* expected;
  };
  const Row rows[] = {
      {"runs put in", "Cannot open \"/a b/c.jpg\": No such file.", 1,
       "Не удаётся открыть «/a b/c.jpg»: No such file."},
      {"english stays english", "Cannot open \"x\": y", 0, "Cannot open \"x\": y"},
      {"runs in another order", "B before A.", 1, "A после B."},
      {"no text in the language", "Only in English", 1, "Only in English"},
      {"no record", "Something else", 1, "Something else"},
      {"captions are no messages", "Load file", 1, "Load file"},
      {"a piece missing", "Cannot open \"x\"", 1, "Cannot open \"x\""},
      {"quotes inside a run", "Cannot open \"a\"b\": c", 1, "Не удаётся открыть «a\"b»: c"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(lang::TranslateMessage(table, row.message, row.language), row.expected);
  }
}

// A record made of placeholders only takes one pass over the message, however
// many runs it asks for.
TEST(TranslateMessage, PlaceholdersAloneTakeTheShortestRuns) {
  const std::vector<lang::LangCaptions> table = Table({
      {"EN", "MessageAll", "%1%2%3%4%5%6%7%8%9!"},
      {"RU", "MessageAll", "[%1|%9]"},
  });
  const std::string message = std::string(100000, 'a') + "!";
  EXPECT_EQ(lang::TranslateMessage(table, message, 1), "[|" + std::string(100000, 'a') + "]");
}

}  // namespace
