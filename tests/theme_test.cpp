/*
 * Measures whether text stands out from its background when the application runs under a light and
 * a dark palette. The fixture installs the row's palette before a test body starts the window, and
 * the tests then read colours back from the report lines and the widgets' palettes. The bar
 * throughout is a contrast ratio of 4.5. Plain tests at the end pin down the two colour functions
 * themselves, with known ratios and with colours that must or must not move.
 */
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QPlainTextEdit>
#include <QWidget>

#include "TestSupport.h"
#include "ui/Colour.h"

namespace {

using testing_support::PaneLines;
using testing_support::WindowTest;

// A desktop theme's colours as the style hands them to every widget.
struct Theme {
  const char* name;
  // Rows are filled by position, so this order must match the table: a background followed by its
  // text colour, three times over.
  QColor window, windowText, button, buttonText, base, text;
};

// The light one is Qt's own; the dark one is what Adwaita's dark variant
// gives through the GTK platform theme, whose button face is nearly black.
const Theme kThemes[] = {
    {"light", QColor(0xEF, 0xEF, 0xEF), QColor(Qt::black), QColor(0xEF, 0xEF, 0xEF),
     QColor(Qt::black), QColor(Qt::white), QColor(Qt::black)},
    {"dark", QColor(0x35, 0x35, 0x35), QColor(0xEE, 0xEE, 0xEC), QColor(0x32, 0x32, 0x32),
     QColor(0xEE, 0xEE, 0xEC), QColor(0x2D, 0x2D, 0x2D), QColor(0xEE, 0xEE, 0xEC)},
};

void PrintTo(const Theme& theme, std::ostream* out) {
  *out << theme.name;
}

// Setting a role without naming a group sets it for active, inactive and disabled alike. Roles not
// named here keep the default palette's colours.
QPalette PaletteOf(const Theme& theme) {
  QPalette palette;
  palette.setColor(QPalette::Window, theme.window);
  palette.setColor(QPalette::WindowText, theme.windowText);
  palette.setColor(QPalette::Button, theme.button);
  palette.setColor(QPalette::ButtonText, theme.buttonText);
  palette.setColor(QPalette::Base, theme.base);
  palette.setColor(QPalette::Text, theme.text);
  return palette;
}

class ThemeTest : public WindowTest, public testing::WithParamInterface<Theme> {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    previous_ = QApplication::palette();
    // The palette belongs to the whole application, so the old one is saved first. It is set here,
    // before the test body calls StartWindow, so that the window comes up in this theme.
    QApplication::setPalette(PaletteOf(GetParam()));
  }
  void TearDown() override {
    WindowTest::TearDown();
    // Without this, tests run later in the same process would inherit this row's theme.
    QApplication::setPalette(previous_);
  }

 private:
  QPalette previous_;
};

// The report pane is black in either theme, so a text colour taken from the theme can vanish on
// it. The test checks that such a colour is lifted only when it has to be, and that the warning's
// red is left alone.
TEST_P(ThemeTest, OrdinaryReportLinesReadOnTheBlackPaneAndWarningsStayRed) {
  const Theme& theme = GetParam();
  app::TForm1& form = StartWindow();
  ASSERT_TRUE(errors_.empty());
  LoadFile(testing_support::Fixture("ExifTool.jpg"));
  form.Button2->Click();
  const auto lines = PaneLines(form);
  // The loaded line, the red warning, the verdict.
  ASSERT_EQ(lines.size(), 3u);
  const QColor pane = form.RichEdit1->Editor()->palette().color(QPalette::Base);
  ASSERT_EQ(pane, QColor(Qt::black));
  for (std::size_t ordinary : {std::size_t{0}, std::size_t{2}}) {
    SCOPED_TRACE(lines[ordinary].text);
    EXPECT_GE(ui::ContrastRatio(lines[ordinary].colour, pane), 4.5);
  }
  EXPECT_EQ(lines[1].colour, QColor(0xFF, 0x00, 0x00));
  // The light row's 0xEF grey has a ratio of about 18 on black and takes this branch; the dark
  // row's 0x32 grey has about 1.6 and takes the other.
  if (ui::ContrastRatio(theme.button, pane) >= 4.5) {
    // A face that reads already is the theme's own.
    EXPECT_EQ(lines[0].colour, theme.button);
  } else {
    // A face that does not is brightened, and keeps its grey.
    EXPECT_NE(lines[0].colour, theme.button);
    EXPECT_EQ(lines[0].colour.red(), lines[0].colour.green());
  }
  // The text the user types there reads too.
  EXPECT_GE(ui::ContrastRatio(form.RichEdit1->Editor()->palette().color(QPalette::Text), pane),
            4.5);
}

TEST_P(ThemeTest, NoControlShowsTextInNearlyItsOwnBackground) {
  app::TForm1& form = StartWindow();
  ASSERT_TRUE(errors_.empty());
  struct Pair {
    const char* control;
    QWidget* widget;
    QPalette::ColorRole background;
    QPalette::ColorRole text;
  };
  // ComboBox1 appears twice because its field and its list draw with different pairs of roles.
  const std::vector<Pair> pairs = {
      {"Label4", form.Label4->Widget(), QPalette::Window, QPalette::WindowText},
      {"StaticText1", form.StaticText1->Widget(), QPalette::Window, QPalette::WindowText},
      {"ComboBox1 field", form.ComboBox1->Widget(), QPalette::Button, QPalette::ButtonText},
      {"ComboBox1 list", form.ComboBox1->Widget(), QPalette::Base, QPalette::Text},
      {"Button1", form.Button1->Widget(), QPalette::Button, QPalette::ButtonText},
      {"Button2", form.Button2->Widget(), QPalette::Button, QPalette::ButtonText},
      {"RichEdit1", form.RichEdit1->Widget(), QPalette::Base, QPalette::Text},
  };
  for (const Pair& pair : pairs) {
    SCOPED_TRACE(pair.control);
    const QPalette& palette = pair.widget->palette();
    // Naming the active group keeps the result independent of whether the widget is enabled or its
    // window has the focus.
    EXPECT_GE(ui::ContrastRatio(palette.color(QPalette::Active, pair.text),
                                palette.color(QPalette::Active, pair.background)),
              4.5);
  }
  // The language list keeps the light field of its design.
  EXPECT_EQ(form.ComboBox1->Widget()->palette().color(QPalette::Button), QColor(0xC8, 0xC8, 0xC8));
}

INSTANTIATE_TEST_SUITE_P(Themes, ThemeTest, testing::ValuesIn(kThemes), testing_support::RowName());

TEST(ContrastRatio, MeasuresAsTheGuidelinesDo) {
  EXPECT_DOUBLE_EQ(ui::ContrastRatio(Qt::black, Qt::white), 21.0);
  EXPECT_DOUBLE_EQ(ui::ContrastRatio(Qt::white, Qt::white), 1.0);
  EXPECT_NEAR(ui::ContrastRatio(QColor(0xFF, 0, 0), Qt::black), 5.25, 0.01);
  EXPECT_NEAR(ui::ContrastRatio(QColor(0x32, 0x32, 0x32), Qt::black), 1.6, 0.05);
  EXPECT_NEAR(ui::ContrastRatio(QColor(0x76, 0x76, 0x76), Qt::white), 4.54, 0.01);
}

// On black a colour needs a luminance of at least 0.175, as 0.225 / 0.05 = 4.5. The rows fall
// short of 4.5 as given, on dark, light and middling backgrounds, so each has to move.
TEST(ReadableOn, KeepsAReadableColourAndMovesOthersOnlyAsFarAsNeeded) {
  struct Row {
    const char* name;
    QColor text;
    QColor background;
  };
  const Row rows[] = {
      {"dark grey on black", QColor(0x32, 0x32, 0x32), Qt::black},
      {"light text on a light field", QColor(0xEE, 0xEE, 0xEC), QColor(0xC8, 0xC8, 0xC8)},
      {"blue on black", QColor(0, 0, 0xFF), Qt::black},
      {"mid grey on mid grey", QColor(0x77, 0x77, 0x77), QColor(0x80, 0x80, 0x80)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const QColor readable = ui::ReadableOn(row.text, row.background);
    EXPECT_GE(ui::ContrastRatio(readable, row.background), 4.5);
    // One step back along the way would not have been enough.
    const QColor halfway((readable.red() + row.text.red()) / 2,
                         (readable.green() + row.text.green()) / 2,
                         (readable.blue() + row.text.blue()) / 2);
    // The two are equal if nothing moved, or if channels fell by a single step, since the division
    // rounds down. The halfway colour is then the readable one, and demanding that it fail would
    // contradict the check above.
    if (halfway != readable) {
      EXPECT_LT(ui::ContrastRatio(halfway, row.background), 4.5);
    }
  }
  // Both colours already pass on black, at about 18 and 5.25, so they must come back unchanged.
  EXPECT_EQ(ui::ReadableOn(QColor(0xEF, 0xEF, 0xEF), Qt::black), QColor(0xEF, 0xEF, 0xEF));
  EXPECT_EQ(ui::ReadableOn(QColor(0xFF, 0, 0), Qt::black), QColor(0xFF, 0, 0));
}

}  // namespace
