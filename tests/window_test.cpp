/*
 * Checks the window as it comes up, where its controls and its frame stand, and how it is worked
 * from the keyboard. The window tests go through the WindowTest fixture: StartWindow makes the
 * form, errors_ collects the messages and dialog_start_folders_ gets an entry when the file dialog
 * runs. They look at the form's own controls and at the Qt widgets beneath them. Keyboard tests
 * must make the window active first, because Press and FocusName work on the application's focus
 * widget.
 */
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRect>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include "TestSupport.h"
#include "app/SystemObjects.h"

namespace {

using app::Form1;
using app::TForm1;
using testing_support::ExpectDesignerTexts;
using testing_support::Fixture;
using testing_support::PaneColour;
using testing_support::PaneLines;
using testing_support::WindowTest;

using StartupTest = WindowTest;

TEST_F(StartupTest, ComesUpWithOnlyLoadEnabledAndAnEmptyBlackPane) {
  TForm1& form = StartWindow();
  EXPECT_TRUE(errors_.empty());
  // The global must point to the very form that StartWindow returned.
  EXPECT_EQ(Form1, &form);
  EXPECT_TRUE(form.Button1->Enabled());
  EXPECT_FALSE(form.Button2->Enabled());
  EXPECT_FALSE(form.Button3->Enabled());
  EXPECT_EQ(form.StaticText1->Caption(), "");
  EXPECT_TRUE(PaneLines(form).empty());
  EXPECT_EQ(form.RichEdit1->Text(), "");
  // Base is the palette role Qt paints behind the text of an edit widget.
  EXPECT_EQ(form.RichEdit1->Editor()->palette().color(QPalette::Base), QColor(Qt::black));
}

TEST_F(StartupTest, WindowIsFixedWithoutMaximiseAndShown) {
  TForm1& form = StartWindow();
  QWidget* window = form.Widget();
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->size(), QSize(659, 312));
  // Equal smallest and largest sizes are what keeps a Qt window from being resized.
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
  // Bounds are x, y, width and height, relative to the parent widget, as geometry() gives them.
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
    // The lookup goes by Qt object name, so each control's widget must carry the control's name.
    QWidget* widget = form.Widget()->findChild<QWidget*>(QString::fromLatin1(row.name));
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->geometry(), row.bounds);
    // isHidden tells whether the widget itself was hidden; isVisible would also depend on its
    // parents.
    EXPECT_EQ(!widget->isHidden(), row.visible);
  }
  EXPECT_EQ(form.ComboBox1->Text(), "EN");
  ExpectDesignerTexts(form);
}

// The twelve controls of the test above and the dialog, which has no place in the window. The
// vectors are compared whole, so the order is checked along with the names.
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
  // The answer has to be set before the click, because the dialog has already run by the time
  // Click returns.
  NextDialogAnswer(std::nullopt);
  Window().Button1->Click();
  ASSERT_EQ(dialog_start_folders_.size(), 1u);
  EXPECT_EQ(dialog_start_folders_[0], std::filesystem::current_path().native());
}

TEST_F(StartupTest, ComlexAnalysCannotBeUsed) {
  TForm1& form = StartWindow();
  // The button is disabled from the start, so the click must change neither the pane nor the list
  // of errors.
  form.Button3->Click();
  EXPECT_FALSE(form.Button3->Enabled());
  EXPECT_TRUE(PaneLines(form).empty());
  EXPECT_TRUE(errors_.empty());
}

TEST(CentredFramePosition, CentresTheFrameButKeepsItsTopLeftOnTheScreen) {
  struct Row {
    const char* name;
    QRect available;
    QSize frame;
    QPoint expected;
  };
  // The spare room is halved and added to the corner of the available area: (1000 - 600) / 2 = 200
  // and (800 - 300) / 2 = 250, or 250 and 280 beside a panel at 50, 30. A frame taller than the
  // screen would give (200 - 300) / 2 = -50, which would put the title bar out of reach, so the
  // corner of the area is used instead.
  const Row rows[] = {
      {"fits", {0, 0, 1000, 800}, {600, 300}, {200, 250}},
      {"fits beside a panel", {50, 30, 1000, 800}, {600, 300}, {250, 280}},
      {"too tall", {0, 0, 1000, 200}, {600, 300}, {200, 0}},
      {"too wide", {0, 0, 400, 800}, {600, 300}, {0, 250}},
      {"too large beside a panel", {50, 30, 400, 200}, {600, 300}, {50, 30}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ui::CentredFramePosition(row.available, row.frame), row.expected);
  }
}

// Keys go where the keyboard focus is, as they do for a user.
void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QWidget* focus = QApplication::focusWidget();
  // ASSERT returns from Press only; the calling test goes on without the key press and fails at
  // its own checks.
  ASSERT_NE(focus, nullptr);
  QTest::keyClick(focus, key, modifiers);
}

// Gives an empty string when nothing has the focus, which equals none of the names the tests
// expect.
std::string FocusName() {
  QWidget* focus = QApplication::focusWidget();
  return focus != nullptr ? focus->objectName().toStdString() : "";
}

using KeyboardTest = WindowTest;

// Each row starts in the pane and, after four presses, is back there. Qt reports Shift+Tab as a
// key of its own, Key_Backtab, with the shift modifier still set.
TEST_F(KeyboardTest, TabAndShiftTabLeaveTheReportPaneInTabOrder) {
  struct Row {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    std::vector<std::string> visited;
  };
  // The size text takes no focus and "Comlex analys" is disabled.
  const Row rows[] = {
      {"Tab", Qt::Key_Tab, Qt::NoModifier, {"Button1", "Button2", "ComboBox1", "RichEdit1"}},
      {"Shift+Tab",
       Qt::Key_Backtab,
       Qt::ShiftModifier,
       {"ComboBox1", "Button2", "Button1", "RichEdit1"}},
  };
  TForm1& form = StartWindow();
  // Without an active window QApplication::focusWidget() is null, and each press would fail.
  QApplication::setActiveWindow(form.Widget());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The report line of a load puts the focus in the pane.
    LoadFile(Fixture("Nikon.jpg"));
    // The message is evaluated only when the check fails, and then the list has a first entry.
    ASSERT_TRUE(errors_.empty()) << errors_[0];
    ASSERT_EQ(FocusName(), "RichEdit1");
    std::vector<std::string> visited;
    for (std::size_t i = 0; i < row.visited.size(); ++i) {
      Press(row.key, row.modifiers);
      visited.push_back(FocusName());
    }
    EXPECT_EQ(visited, row.visited);
  }
  // Tab must leave the pane and not be typed into its text.
  EXPECT_EQ(form.RichEdit1->Text().find('\t'), std::string::npos);
}

TEST_F(KeyboardTest, EnterAndSpacePressTheFocusedButton) {
  // Without its language file the window comes up with all three enabled.
  RemoveLanguageFile();
  TForm1& form = StartWindow();
  // The one error comes from the missing language file; the last check of the test shows that the
  // nine key presses add none.
  ASSERT_EQ(errors_.size(), 1u);
  QApplication::setActiveWindow(form.Widget());
  struct Key {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  };
  // Qt tells the Enter key of the keypad from Return, so both are tried.
  const Key keys[] = {{"Return", Qt::Key_Return, Qt::NoModifier},
                      {"Enter on the keypad", Qt::Key_Enter, Qt::KeypadModifier},
                      {"Space", Qt::Key_Space, Qt::NoModifier}};
  for (const Key& key : keys) {
    SCOPED_TRACE(key.name);
    for (ui::Button* button : {form.Button1, form.Button2, form.Button3}) {
      SCOPED_TRACE(button->Name());
      ASSERT_TRUE(button->Enabled());
      // Made anew for each press, so the count starts at zero.
      QSignalSpy clicks(static_cast<QPushButton*>(button->Widget()), &QPushButton::clicked);
      // The dialogs and the pane's lines add up over the rounds, so each press is judged by the
      // growth since this point.
      const std::size_t dialogs = dialog_start_folders_.size();
      const std::size_t lines = PaneLines(form).size();
      NextDialogAnswer(std::nullopt);
      button->Widget()->setFocus(Qt::TabFocusReason);
      ASSERT_EQ(FocusName(), button->Name());
      Press(key.key, key.modifiers);
      EXPECT_EQ(clicks.count(), 1);
      // "Load file" runs the dialog, "Analyse image" writes its red line,
      // "Comlex analys" does nothing.
      EXPECT_EQ(dialog_start_folders_.size(), dialogs + (button == form.Button1 ? 1 : 0));
      EXPECT_EQ(PaneLines(form).size(), lines + (button == form.Button2 ? 1 : 0));
    }
  }
  EXPECT_EQ(errors_.size(), 1u);
}

TEST_F(KeyboardTest, EnterOnAnalyseImageGivesTheVerdict) {
  TForm1& form = StartWindow();
  QApplication::setActiveWindow(form.Widget());
  LoadFile(Fixture("PhotoMechanic.jpg"));
  // The button is disabled until a file is loaded, and a disabled button would take neither focus
  // nor key.
  ASSERT_TRUE(form.Button2->Enabled());
  form.Button2->Widget()->setFocus(Qt::TabFocusReason);
  Press(Qt::Key_Return);
  const auto lines = PaneLines(form);
  // Guards the index below; the verdict is the second of the three lines.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].text, "    Photoshop has been found");
}

// frameGeometry includes the title bar and borders, which size() leaves out, and availableGeometry
// leaves out panels. The expected corner comes from CentredFramePosition itself, whose numbers are
// checked above, so this test shows only that the window uses it with its frame.
TEST_F(StartupTest, WindowIsCentredOnTheScreenByItsFrame) {
  TForm1& form = StartWindow();
  const QRect frame = form.Widget()->frameGeometry();
  const QRect screen = form.Widget()->screen()->availableGeometry();
  EXPECT_EQ(frame.topLeft(), ui::CentredFramePosition(screen, frame.size()));
  EXPECT_TRUE(screen.contains(frame));
}

}  // namespace
