#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QAccessible>
#include <QAccessibleInterface>
#include <QWidget>

#include "TestSupport.h"
#include "ui/Widgets.h"

namespace {

using testing_support::WindowTest;

using AccessibilityTest = WindowTest;

QAccessibleInterface* Accessible(QWidget* widget) {
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
  EXPECT_NE(accessible, nullptr);
  return accessible;
}

std::string Said(QWidget* widget, QAccessible::Text text) {
  QAccessibleInterface* accessible = Accessible(widget);
  return accessible != nullptr ? ui::ToBytes(accessible->text(text)) : std::string();
}

// The names of the controls that label this one, as a screen reader finds them.
std::vector<std::string> LabelledBy(QWidget* widget) {
  std::vector<std::string> names;
  for (const auto& relation : Accessible(widget)->relations(QAccessible::Label)) {
    names.push_back(ui::ToBytes(relation.first->text(QAccessible::Name)));
  }
  return names;
}

// The captions come from the language file with the blank that parts them
// from the component's name; a screen reader hears them without it, in either
// language.
TEST_F(AccessibilityTest, ButtonsAndTheLabelAreNamedByTheirTrimmedCaptions) {
  struct Row {
    const char* language;
    int item;
    const char* load;
    const char* analyse;
    const char* label;
  };
  const Row rows[] = {
      {"EN", 0, "Load file", "Analyse image", "Language"},
      {"RU", 1, "Открыть файл", "Анализировать", "Язык"},
  };
  app::TForm1& form = StartWindow();
  ASSERT_TRUE(errors_.empty());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.language);
    form.ComboBox1->Pick(row.item);
    EXPECT_EQ(form.Button1->Caption(), std::string(" ") + row.load);
    EXPECT_EQ(Said(form.Button1->Widget(), QAccessible::Name), row.load);
    EXPECT_EQ(Said(form.Button2->Widget(), QAccessible::Name), row.analyse);
    EXPECT_EQ(Said(form.Label4->Widget(), QAccessible::Name), row.label);
    // The combo box is labelled by the label in front of it and carries its
    // name; its hint is what it says when asked for more.
    EXPECT_EQ(LabelledBy(form.ComboBox1->Widget()), std::vector<std::string>{row.label});
    EXPECT_EQ(ui::ToBytes(form.ComboBox1->Widget()->accessibleName()), row.label);
    EXPECT_EQ(Said(form.ComboBox1->Widget(), QAccessible::Description), "Language select");
  }
}

TEST_F(AccessibilityTest, ReportPaneAndPreviewHaveNamesInTheChosenLanguage) {
  app::TForm1& form = StartWindow();
  const std::string paneEn = Said(form.RichEdit1->Widget(), QAccessible::Name);
  const std::string previewEn = Said(form.Image1->Widget(), QAccessible::Name);
  EXPECT_EQ(paneEn, "Report");
  EXPECT_EQ(previewEn, "Preview");
  EXPECT_FALSE(Said(form.RichEdit1->Widget(), QAccessible::Description).empty());
  form.ComboBox1->Pick(1);
  EXPECT_EQ(Said(form.RichEdit1->Widget(), QAccessible::Name), "Отчёт");
  EXPECT_EQ(Said(form.Image1->Widget(), QAccessible::Name), "Просмотр");
}

// A designer text without a language file is named as it stands, and a
// caption of blanks only names nothing rather than a blank.
TEST_F(AccessibilityTest, DesignerTextsAndBlankCaptionsAreNamedTrimmed) {
  WriteLanguageFile("EN Button3 \t \nEN Label4   Language  \n");
  app::TForm1& form = StartWindow();
  ASSERT_TRUE(errors_.empty());
  EXPECT_EQ(Said(form.Button1->Widget(), QAccessible::Name), "Load file");
  EXPECT_EQ(form.Button3->Caption(), " \t ");
  EXPECT_EQ(ui::ToBytes(form.Button3->Widget()->accessibleName()), "");
  EXPECT_EQ(Said(form.Label4->Widget(), QAccessible::Name), "Language");
  EXPECT_EQ(ui::ToBytes(form.ComboBox1->Widget()->accessibleName()), "Language");
}

TEST_F(AccessibilityTest, MainWindowIsAFrameNamedByItsTitle) {
  app::TForm1& form = StartWindow();
  QAccessibleInterface* window = Accessible(form.Widget());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->role(), QAccessible::Window);
  EXPECT_EQ(ui::ToBytes(window->text(QAccessible::Name)), form.Caption());
  EXPECT_FALSE(form.Caption().empty());
  // Its controls are its children, as a reader walks them.
  EXPECT_GE(window->childCount(), 8);
}

}  // namespace
