#include <filesystem>

#include <gtest/gtest.h>
#include <QApplication>
#include <QPlainTextEdit>
#include <QWidget>

#include "TestSupport.h"
#include "app/SystemObjects.h"

namespace {

using testing_support::ExpectDesignerTexts;
using testing_support::PaneColour;
using testing_support::PaneLines;
using testing_support::WindowTest;

using StartupTest = WindowTest;

TEST_F(StartupTest, ComesUpWithOnlyLoadEnabledAndAnEmptyBlackPane) {
  TForm1& form = StartWindow();
  EXPECT_TRUE(errors_.empty());
  EXPECT_EQ(Form1, &form);
  EXPECT_TRUE(form.Button1->Enabled());
  EXPECT_FALSE(form.Button2->Enabled());
  EXPECT_FALSE(form.Button3->Enabled());
  EXPECT_EQ(form.StaticText1->Caption(), "");
  EXPECT_TRUE(PaneLines(form).empty());
  EXPECT_EQ(form.RichEdit1->Text(), "");
  EXPECT_EQ(form.RichEdit1->Editor()->palette().color(QPalette::Base), QColor(Qt::black));
}

TEST_F(StartupTest, WindowIsFixedWithoutMaximiseAndShown) {
  TForm1& form = StartWindow();
  QWidget* window = form.Widget();
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->size(), QSize(659, 312));
  EXPECT_EQ(window->minimumSize(), window->maximumSize());
  EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(window->windowIcon().isNull());
}

TEST_F(StartupTest, ControlsStandWhereTheDesignPutsThem) {
  struct Row {
    const char* name;
    QRect bounds;
    bool visible;
  };
  const Row rows[] = {
      {"Label4", {2, 297, 70, 13}, true},     {"Image1", {3, 146, 654, 147}, true},
      {"Label1", {104, 144, 169, 17}, false}, {"Label2", {112, 152, 169, 17}, false},
      {"Label3", {120, 160, 169, 17}, false}, {"Label5", {128, 168, 169, 17}, false},
      {"ComboBox1", {67, 294, 37, 21}, true}, {"RichEdit1", {3, 8, 530, 138}, true},
      {"Button1", {539, 8, 118, 20}, true},   {"StaticText1", {539, 124, 114, 21}, true},
      {"Button2", {538, 29, 118, 20}, true},  {"Button3", {538, 50, 118, 20}, true},
  };
  // A language file without records leaves every designer text in place.
  WriteLanguageFile("");
  TForm1& form = StartWindow();
  EXPECT_TRUE(errors_.empty());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QWidget* widget = form.Widget()->findChild<QWidget*>(QString::fromLatin1(row.name));
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->geometry(), row.bounds);
    EXPECT_EQ(!widget->isHidden(), row.visible);
  }
  EXPECT_EQ(form.ComboBox1->Text(), "EN");
  ExpectDesignerTexts(form);
}

TEST_F(StartupTest, ComponentListHoldsAllThirteenByNameButNotTheWindow) {
  TForm1& form = StartWindow();
  std::vector<std::string> names;
  for (int i = 0; i < form.ComponentCount(); ++i) {
    names.push_back(form.Components(i)->Name());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Label4", "Image1", "Label1", "Label2", "Label3",
                                             "Label5", "ComboBox1", "RichEdit1", "Button1",
                                             "StaticText1", "Button2", "Button3", "OpenDialog1"}));
}

TEST_F(StartupTest, OpenDialogStartsInTheCurrentFolder) {
  StartWindow();
  NextDialogAnswer(std::nullopt);
  Window().Button1->Click();
  ASSERT_EQ(dialog_start_folders_.size(), 1u);
  EXPECT_EQ(dialog_start_folders_[0], std::filesystem::current_path().native());
}

TEST_F(StartupTest, ComlexAnalysCannotBeUsed) {
  TForm1& form = StartWindow();
  form.Button3->Click();
  EXPECT_FALSE(form.Button3->Enabled());
  EXPECT_TRUE(PaneLines(form).empty());
  EXPECT_TRUE(errors_.empty());
}

}  // namespace
