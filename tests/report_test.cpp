/*
 * Writes lines to the form's report pane and reads back what it then holds. Each test starts a
 * window, adds lines through AddReportLine, then checks text and colour through PaneLines and
 * PaneColour, or looks at the editor beneath for typing and scrolling. Expected colours come from
 * the form itself, so no RGB values are fixed here.
 */
#include <gtest/gtest.h>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include "TestSupport.h"
#include "ui/Colour.h"

namespace {

using support::clBtnFace;
using support::clRed;
using testing_support::PaneColour;
using testing_support::PaneLine;
using testing_support::PaneLines;
using testing_support::WindowTest;

using ReportTest = WindowTest;

TEST_F(ReportTest, EachLineKeepsItsOwnColour) {
  app::TForm1& form = StartWindow();
  form.AddReportLine("first", clBtnFace);
  form.AddReportLine("warning", clRed);
  form.AddReportLine("third", clBtnFace);
  form.AddReportLine("", clRed);
  form.AddReportLine("last", clBtnFace);

  const QColor face = PaneColour(form, clBtnFace);
  const QColor red = PaneColour(form, clRed);
  // Were both colours the same, the comparisons in the loop could not tell a wrongly coloured
  // line.
  ASSERT_NE(face, red);
  const auto lines = PaneLines(form);
  ASSERT_EQ(lines.size(), 5u);
  const std::vector<std::pair<std::string, QColor>> expected = {
      {"first", face}, {"warning", red}, {"third", face}, {"", red}, {"last", face}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lines[i].text, expected[i].first);
    // An empty line, as at index 3, has no character to carry a colour, so only its text is
    // compared.
    if (!lines[i].text.empty()) {
      EXPECT_EQ(lines[i].colour, expected[i].second);
    }
  }
}

TEST_F(ReportTest, LineFollowsTextTypedWithoutALineEnd) {
  app::TForm1& form = StartWindow();
  form.AddReportLine("written", clBtnFace);
  QPlainTextEdit* editor = form.RichEdit1->Editor();
  // Typing goes in at the cursor. "typed" lands on a line of its own after "written", and stays
  // unended, so "next" must not become "typednext".
  editor->moveCursor(QTextCursor::End);
  QTest::keyClicks(editor, "typed");
  form.AddReportLine("next", clRed);

  const auto lines = PaneLines(form);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "written");
  EXPECT_EQ(lines[1].text, "typed");
  EXPECT_EQ(lines[2].text, "next");
  EXPECT_EQ(lines[2].colour, PaneColour(form, clRed));
}

TEST_F(ReportTest, NewestLineIsScrolledIntoView) {
  app::TForm1& form = StartWindow();
  for (int i = 0; i < 200; ++i) {
    form.AddReportLine("line " + std::to_string(i), clBtnFace);
  }
  QPlainTextEdit* editor = form.RichEdit1->Editor();
  // Above zero only if the lines overflow the pane and it has scrolled.
  EXPECT_GT(editor->verticalScrollBar()->value(), 0);
  // Blocks count from 0, so the 200th line is block 199.
  QTextCursor newest(editor->document()->findBlockByNumber(199));
  ASSERT_EQ(newest.block().text(), QStringLiteral("line 199"));
  // cursorRect is in viewport coordinates, hence the comparison with the viewport's own rectangle.
  EXPECT_TRUE(editor->viewport()->rect().contains(editor->cursorRect(newest)));
}

}  // namespace
