/*
 * Feeds the language file reader malformed and oversized input, and pins both the records it keeps
 * and the error it ends with. A table of inputs is read twice, from a file on disk and from a
 * stream in memory, and both readings must agree with the same row. A further test fixes where a
 * stream in memory reaches its end, which that comparison rests on. The window tests then write
 * such a file before start-up and look at what the controls show, since a record that was read is
 * not necessarily a caption that is shown.
 */
#include <cstdint>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <QWidget>

#include "TestSupport.h"
#include "app/SystemObjects.h"
#include "lang/LanguageFile.h"
#include "support/CustomException.h"

namespace {

using namespace std::string_literals;
using testing_support::ErrorOf;
using testing_support::Record;
using testing_support::Records;
using testing_support::WindowTest;
using testing_support::WriteAll;

constexpr std::size_t kTenMegabytes = 10u << 20;

// Files that no one writes by hand. Each row says what it pins.
struct HostileFile {
  const char* pins;
  std::string file;
  // The records in reading order, each with its language index, name and caption; 0 stands for EN.
  // The caption starts with the blank that follows the name.
  std::vector<Record> records;
  std::string error;  // "" when reading ends without one
};

// Literals with a zero byte carry the s suffix, which takes their full length. Without it the
// conversion to std::string would stop at the zero byte and the row would test a shorter file.
std::vector<HostileFile> HostileFiles() {
  const std::string huge(kTenMegabytes, 'x');
  const std::string kept(197, 'x');  // with the blank before it, the 198 bytes kept
  return {
      {"a caption line of 10 MB keeps its first 198 bytes and stops the reading at once",
       "EN Button1 " + huge + "\nRU Button1 b\n",
       {{0, "Button1", " " + kept}},
       "Unknown language"},
      {"a 10 MB caption that the file ends in stops the reading the same way",
       "EN Label4 a\nEN Button1 " + huge,
       {{0, "Label4", " a"}, {0, "Button1", " " + kept}},
       "Unknown language"},
      {"a file of one 10 MB word and no white space is a lone last code: dropped, no error",
       "EN" + huge,
       {},
       ""},
      {"a zero byte inside the code makes it no code", "E\0N Button1 a\n"s, {}, "Unknown language"},
      {"a zero byte inside the name stays in the name",
       "EN Butt\0on1 a\n"s,
       {{0, "Butt\0on1"s, " a"}},
       ""},
      {"a zero byte is no white space: a file of zero bytes and a line end is one bad code",
       "\0\0\0\n"s,
       {},
       "Unknown language"},
      {"bytes that are no UTF-8 stay in the caption as they stand",
       "EN Button1 \xFF\xFE\xC0\x80 \xED\xA0\x80\xF8\n",
       {{0, "Button1", " \xFF\xFE\xC0\x80 \xED\xA0\x80\xF8"}},
       ""},
      {"bytes that are no UTF-8 in the code make it no code",
       "\xC5N Button1 a\n",
       {},
       "Unknown language"},
      {"a file without a single line end is one record whose caption is the rest of the file",
       "EN Button1 a RU Button1 b EN Label4 c",
       {{0, "Button1", " a RU Button1 b EN Label4 c"}},
       ""},
      {"carriage returns alone are no line ends: the caption runs on over them",
       "EN Button1 a\rRU Button1 b\r",
       {{0, "Button1", " a\rRU Button1 b\r"}},
       ""},
  };
}

TEST(HostileLanguageFile, EachGivesItsRecordsAndError) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const std::string path = folder.filePath("language.dat").toStdString();
  for (const HostileFile& row : HostileFiles()) {
    SCOPED_TRACE(row.pins);
    WriteAll(path, row.file);
    // The table is compared after an error too: records read before the bad code must still be in
    // it, as in the row where Label4 and the cut Button1 both remain.
    std::vector<lang::LangCaptions> fromFile;
    EXPECT_EQ(ErrorOf([&] { lang::LoadCaptions(path, fromFile); }), row.error);
    EXPECT_EQ(Records(fromFile), row.records);

    // The reading over the same bytes in memory, as the fuzzer drives it.
    std::istringstream inMemory(std::string(row.file.begin(), row.file.end()));
    std::vector<lang::LangCaptions> fromMemory;
    EXPECT_EQ(ErrorOf([&] { lang::ReadCaptions(inMemory, fromMemory); }), row.error);
    EXPECT_EQ(Records(fromMemory), row.records);
  }
}

// After the word EN the blank is still unread, so the stream is not at its end. ReadLine then
// takes " ab", blank included, and meets the end, which sets eof without an error. Only a further
// call, with nothing left to read, raises "End of file". An empty stream is no error for
// ReadCaptions: it leaves the table empty and the stream failed.
TEST(ReadCaptions, BytesInMemoryEndAsAFileWould) {
  std::istringstream stream("EN ab");
  std::string word;
  stream >> word;
  EXPECT_EQ(word, "EN");
  EXPECT_FALSE(stream.eof());
  EXPECT_EQ(lang::ReadLine(stream), " ab");
  EXPECT_TRUE(stream.eof());
  EXPECT_EQ(ErrorOf([&] { lang::ReadLine(stream); }), "End of file");

  std::istringstream empty("");
  std::vector<lang::LangCaptions> table;
  EXPECT_EQ(ErrorOf([&] { lang::ReadCaptions(empty, table); }), "");
  EXPECT_TRUE(table.empty());
  EXPECT_TRUE(empty.eof());
  EXPECT_TRUE(empty.fail());
}

class HostileLanguageWindowTest : public WindowTest {};

TEST_F(HostileLanguageWindowTest, HugeCaptionLineStopsStartUpWithTheDesignerTexts) {
  WriteLanguageFile("EN Button1 " + std::string(kTenMegabytes, 'x') + "\nRU Button1 b\n");
  app::TForm1& form = StartWindow();
  EXPECT_EQ(errors_, std::vector<std::string>{"Unknown language"});
  // The cut EN record is in the table, yet the button keeps its designer text: the error came
  // before the captions were put on the controls.
  ASSERT_EQ(app::CaptionTable.size(), 1u);
  EXPECT_EQ(app::CaptionTable[0].caption.size(), 198u);
  EXPECT_EQ(form.Button1->Caption(), "Load file");
  EXPECT_TRUE(form.Widget()->isVisible());
}

TEST_F(HostileLanguageWindowTest, CaptionsThatAreNoUtf8OrHoldZeroBytesShowWhatTheyCan) {
  // The first literal is split after \xFF because a hex escape takes in every hex digit that
  // follows, and the a and d of "ad" are such digits. The adjacent literals are joined into one
  // before the s suffix applies, so the zero byte in the second record is kept as well.
  WriteLanguageFile(
      "EN Button1 Lo\xFF"
      "ad\n"
      "EN Button2 Ana\0lyse\n"s
      "EN Label4 \xD0\n");
  app::TForm1& form = StartWindow();
  EXPECT_TRUE(errors_.empty());
  ASSERT_EQ(app::CaptionTable.size(), 3u);
  // A byte that is no UTF-8 shows as the replacement character.
  EXPECT_EQ(form.Button1->Caption(),
            " Lo\xEF\xBF\xBD"
            "ad");
  // The text ends at the zero byte.
  EXPECT_EQ(form.Button2->Caption(), " Ana");
  // 0xD0 opens a two-byte UTF-8 character, but the line ends before its second byte, so a single
  // replacement character stands for it.
  EXPECT_EQ(form.Label4->Caption(), " \xEF\xBF\xBD");
}

}  // namespace
