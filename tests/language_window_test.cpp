/*
 * Checks how the window's texts follow the records of a language file, at start-up and when the
 * combo box switches language. A window test first puts the language file in the state it needs,
 * then calls StartWindow, and only then drives the form with Pick, LoadFile or Click; the file
 * must be ready first because start-up already reads it. Results are read from the captions, from
 * the global CaptionTable and from errors_, which collects the reported errors. The last test
 * needs no window and compares two files.
 */
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QImage>
#include <QPlainTextEdit>
#include <QString>

#include "TestSupport.h"
#include "app/SystemObjects.h"

namespace {

using app::CaptionTable;
using app::TForm1;
using testing_support::ExpectDesignerTexts;
using testing_support::PaneLines;
using testing_support::ReadAll;
using testing_support::ShippedLanguageFile;
using testing_support::WindowTest;

// Russian records come first, so start-up shows that only the chosen language
// counts, not the order.
const char kSmallFile[] =
    "RU Button1 Открыть\n"
    "EN Button1 Open\n"
    "EN Label1 read in.\n"
    "RU Label1 прочитан.\n"
    "EN Label5 checked:\n"
    "RU Label5 проверен:\n"
    "EN Label3 points.\n"
    "RU Label3 баллов.\n"
    "EN Label4 Tongue\n";

class LanguageWindowTest : public WindowTest {
 protected:
  // A failed save is recorded but does not end the test, so the path is returned either way.
  std::string MakePicture(const std::string& name) {
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(QColor(200, 60, 30));
    const std::string path = InFolder(name);
    EXPECT_TRUE(picture.save(QString::fromStdString(path), "JPG"));
    return path;
  }
};

TEST_F(LanguageWindowTest, StartsWithTheEnglishTexts) {
  WriteLanguageFile(kSmallFile);
  TForm1& form = StartWindow();
  EXPECT_TRUE(errors_.empty());
  // Five English and four Russian records: both languages stay in the table, whichever is shown.
  EXPECT_EQ(CaptionTable.size(), 9u);
  EXPECT_EQ(form.ComboBox1->Text(), "EN");
  // The blank that separates name and text in the file stays part of the caption: "EN Button1
  // Open" gives " Open".
  EXPECT_EQ(form.Button1->Caption(), " Open");
  EXPECT_EQ(form.Label4->Caption(), " Tongue");
  EXPECT_EQ(form.Label1->Caption(), " read in.");
  EXPECT_EQ(form.Label5->Caption(), " checked:");
  EXPECT_EQ(form.Label3->Caption(), " points.");
  EXPECT_EQ(form.Button2->Caption(), "Analyse image");
  // The rest of start-up ran.
  EXPECT_FALSE(form.Button2->Enabled());
  // Start-up empties this text. Where a bad file stops start-up early, it still reads "Size", as
  // later tests expect.
  EXPECT_EQ(form.StaticText1->Caption(), "");
}

TEST_F(LanguageWindowTest, ComboBoxSwitchesEveryNamedComponent) {
  WriteLanguageFile(kSmallFile);
  TForm1& form = StartWindow();
  // Pick takes the index of the entry: 0 is EN, 1 is RU.
  form.ComboBox1->Pick(1);
  EXPECT_EQ(form.ComboBox1->Text(), "RU");
  EXPECT_EQ(form.Button1->Caption(), " Открыть");
  EXPECT_EQ(form.Label1->Caption(), " прочитан.");
  EXPECT_EQ(form.Label5->Caption(), " проверен:");
  EXPECT_EQ(form.Label3->Caption(), " баллов.");
  // English only: it keeps its English text.
  EXPECT_EQ(form.Label4->Caption(), " Tongue");
  // A new caption must not make these labels visible. They hold text that is read back, as the
  // load line does with Label1.
  for (const ui::Label* hidden : {form.Label1, form.Label3, form.Label5}) {
    EXPECT_FALSE(hidden->Visible()) << hidden->Name();
  }

  // Going back must restore the English texts, so a switch may not use up or overwrite the
  // records.
  form.ComboBox1->Pick(0);
  EXPECT_EQ(form.Button1->Caption(), " Open");
  EXPECT_EQ(form.Label1->Caption(), " read in.");
  EXPECT_EQ(form.Label5->Caption(), " checked:");
  EXPECT_EQ(form.Label3->Caption(), " points.");
  EXPECT_TRUE(errors_.empty());
}

// The load line takes Label1's caption at the moment of loading. A later switch therefore affects
// the next line and leaves the written one alone.
TEST_F(LanguageWindowTest, ReportLinesKeepTheLanguageTheyWereWrittenIn) {
  WriteLanguageFile(kSmallFile);
  TForm1& form = StartWindow();
  const std::string picture = MakePicture("photo.jpg");
  LoadFile(picture);
  form.ComboBox1->Pick(1);
  LoadFile(picture);

  EXPECT_TRUE(errors_.empty());
  const auto lines = PaneLines(form);
  ASSERT_EQ(lines.size(), 2u);
  // Two blanks: one is put between path and caption, the other is the caption's own first
  // character.
  EXPECT_EQ(lines[0].text, picture + "  read in.");
  EXPECT_EQ(lines[1].text, picture + "  прочитан.");
}

// A record may name the report pane too. A switch then sets the pane's whole text, and load lines
// written since are lost.
TEST_F(LanguageWindowTest, RecordForTheReportPaneReplacesItsWholeContent) {
  WriteLanguageFile("EN RichEdit1 Hello\nRU RichEdit1 Привет\n");
  TForm1& form = StartWindow();
  EXPECT_TRUE(errors_.empty());
  EXPECT_EQ(form.RichEdit1->Text(), " Hello");

  LoadFile(MakePicture("photo.jpg"));
  // The record's text is one line and the load line is the other.
  ASSERT_EQ(PaneLines(form).size(), 2u);
  form.ComboBox1->Pick(1);
  EXPECT_EQ(form.RichEdit1->Text(), " Привет");
  form.ComboBox1->Pick(0);
  EXPECT_EQ(form.RichEdit1->Text(), " Hello");
}

// Names must match exactly, case included, so neither button1 nor BUTTON1 finds Button1. Such
// records stay in the table with a null component, which start-up and switching have to pass over.
TEST_F(LanguageWindowTest, RecordsForUnknownNamesChangeNothingAndReportNothing) {
  WriteLanguageFile("EN Button9 x\nEN button1 y\nRU BUTTON1 z\nEN Form1 title\n");
  TForm1& form = StartWindow();
  form.ComboBox1->Pick(1);
  form.ComboBox1->Pick(0);
  EXPECT_TRUE(errors_.empty());
  ASSERT_EQ(CaptionTable.size(), 4u);
  for (const lang::LangCaptions& record : CaptionTable) {
    EXPECT_EQ(record.component, nullptr) << record.name;
  }
  EXPECT_EQ(form.Button1->Caption(), "Load file");
  // The window is not among its components: a record cannot give it a title.
  EXPECT_EQ(form.Caption(), "Tessaroll v0.9.0.40 by Brenmoor \xC2\xA9 2019");
}

// Start-up and each press of Button1 empty StaticText1, so its record's text stands there only
// from a switch until the next press.
TEST_F(LanguageWindowTest, SizeTextShowsItsRecordOnlyAfterASwitch) {
  WriteLanguageFile("EN StaticText1 Size\nRU StaticText1 Размер\n");
  TForm1& form = StartWindow();
  EXPECT_EQ(form.StaticText1->Caption(), "");
  form.ComboBox1->Pick(1);
  EXPECT_EQ(form.StaticText1->Caption(), " Размер");
  // No answer stands for a cancelled dialog; the press empties the text all the same.
  NextDialogAnswer(std::nullopt);
  form.Button1->Click();
  EXPECT_EQ(form.StaticText1->Caption(), "");
}

// Without the file, start-up reports one error and stops early. The window still opens with its
// designer texts, but the later steps that disable Button2 and empty StaticText1 do not run.
TEST_F(LanguageWindowTest, MissingFileLeavesTheDesignerStartUp) {
  RemoveLanguageFile();
  TForm1& form = StartWindow();
  EXPECT_EQ(errors_, std::vector<std::string>{"Unknown language"});
  EXPECT_TRUE(form.Widget()->isVisible());
  ExpectDesignerTexts(form);
  EXPECT_TRUE(form.Button1->Enabled());
  EXPECT_TRUE(form.Button2->Enabled());
  EXPECT_TRUE(form.Button3->Enabled());
  EXPECT_EQ(form.StaticText1->Caption(), "Size");
  EXPECT_EQ(form.RichEdit1->Text(), "");
  EXPECT_EQ(form.RichEdit1->Editor()->palette().color(QPalette::Base), QColor(Qt::black));

  const std::string picture = MakePicture("photo.jpg");
  LoadFile(picture);
  ASSERT_EQ(dialog_start_folders_.size(), 1u);
  EXPECT_EQ(dialog_start_folders_[0], "") << "the dialog was handed the current folder";
  const auto lines = PaneLines(form);
  ASSERT_EQ(lines.size(), 1u);
  // Label1 still has its designer caption, which has no leading blank, so only one blank stands
  // here instead of two.
  EXPECT_EQ(lines[0].text, picture + " Label1");
}

// Records are bound to components only once the whole file has been read. A fault therefore leaves
// even the good records before it without effect, though they remain in CaptionTable.
TEST_F(LanguageWindowTest, MalformedFileStopsStartUpAndLeavesItsRecordsUnbound) {
  struct Row {
    const char* name;
    const char* file;
    const char* error;
    std::size_t recordsRead;
  };
  // In the first row two good records precede "en", which is refused because codes are
  // case-sensitive, so 2 are read. In the second the RU record ends before its caption, so only
  // the EN record counts.
  const Row rows[] = {
      {"bad code after a good record", "EN Button1 Open\nRU Button1 Открыть\nen Label4 x\n",
       "Unknown language", 2},
      {"last line without its caption", "EN Button1 Open\nRU Button1", "End of file", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Errors and records could otherwise carry over from the row before, and the exact counts
    // below would not hold.
    errors_.clear();
    CaptionTable.clear();
    WriteLanguageFile(row.file);
    TForm1& form = StartWindow();
    EXPECT_EQ(errors_, std::vector<std::string>{row.error});
    ASSERT_EQ(CaptionTable.size(), row.recordsRead);
    EXPECT_EQ(CaptionTable[0].component, nullptr);
    ExpectDesignerTexts(form);
    EXPECT_TRUE(form.Button3->Enabled());
    EXPECT_EQ(form.StaticText1->Caption(), "Size");
    // With no record bound, switching must change no text and add no error.
    form.ComboBox1->Pick(1);
    form.ComboBox1->Pick(0);
    ExpectDesignerTexts(form);
    EXPECT_EQ(errors_.size(), 1u);
  }
}

TEST_F(LanguageWindowTest, ShippedFileLoadsAndEveryRecordBinds) {
  TForm1& form = StartWindow();
  EXPECT_TRUE(errors_.empty());
  ASSERT_FALSE(CaptionTable.empty());
  // Sets ignore order and repeats, so comparing them shows whether both languages name the same
  // things.
  std::set<std::string> english;
  std::set<std::string> russian;
  std::set<std::string> englishMessages;
  std::set<std::string> russianMessages;
  for (const lang::LangCaptions& record : CaptionTable) {
    SCOPED_TRACE(record.name);
    // The texts of the message boxes are named so that they bind to nothing.
    const bool message = record.name.rfind("Message", 0) == 0;
    // Comparing the two conditions checks both directions: a message record must be unbound and
    // any other record bound.
    EXPECT_EQ(record.component == nullptr, message);
    if (message) {
      (record.language == 0 ? englishMessages : russianMessages).insert(record.name);
    } else {
      (record.language == 0 ? english : russian).insert(record.name);
    }
    // Each fragment and text is read as UTF-8 and brings its separating blank.
    const QString text =
        QString::fromUtf8(record.caption.data(), static_cast<qsizetype>(record.caption.size()));
    // Bytes that are not valid UTF-8 would not survive decoding and encoding again, so this finds
    // a text saved in another encoding.
    EXPECT_EQ(text.toUtf8().toStdString(), record.caption);
    EXPECT_FALSE(text.contains(QChar::ReplacementCharacter));
    // Searching back from position 0 can match only at the very start, so this demands a leading
    // blank.
    EXPECT_EQ(record.caption.rfind(' ', 0), 0u) << record.caption;
    EXPECT_GT(text.trimmed().size(), 0);
  }
  const std::set<std::string> named = {"Button1", "Button2", "Button3", "Label4",
                                       "Label1",  "Label5",  "Label3"};
  EXPECT_EQ(english, named);
  EXPECT_EQ(russian, named);
  EXPECT_FALSE(englishMessages.empty());
  EXPECT_EQ(russianMessages, englishMessages);

  // Every visible and every read-back text changes with the language.
  const std::vector<std::string> before = {form.Button1->Caption(), form.Button2->Caption(),
                                           form.Button3->Caption(), form.Label4->Caption(),
                                           form.Label1->Caption(),  form.Label5->Caption(),
                                           form.Label3->Caption()};
  form.ComboBox1->Pick(1);
  const std::vector<std::string> after = {form.Button1->Caption(), form.Button2->Caption(),
                                          form.Button3->Caption(), form.Label4->Caption(),
                                          form.Label1->Caption(),  form.Label5->Caption(),
                                          form.Label3->Caption()};
  // Both lists name the components in the same order, so equal indexes compare one component's two
  // texts.
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_NE(before[i], after[i]) << before[i];
  }
}

TEST(ShippedLanguageFile, LiesBesideTheProgram) {
  const jpeg::Bytes shipped = ReadAll(ShippedLanguageFile());
  // Checked first, since two empty results would compare as equal.
  ASSERT_FALSE(shipped.empty());
  EXPECT_EQ(ReadAll(std::string(TESSAROLL_PROGRAM_DIR) + "/language.dat"), shipped);
}

}  // namespace
