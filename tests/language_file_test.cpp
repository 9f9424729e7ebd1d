/*
 * Checks the reader of caption files, in which a record is a language code, a name and the rest of
 * the line as caption. Most cases sit in one table of file contents, expected records and expected
 * error text, and a single loop writes each file, loads it and compares. Records read before an
 * error are expected to stay in the table, so rows can name both records and an error. The later
 * tests cover what a row can't express: a folder as path, a table already filled, a large file,
 * the stream flags and the code lookup. The tests need Linux, since they use /proc and named
 * pipes.
 */
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QDir>
#include <QTemporaryDir>

#include "TestSupport.h"
#include "lang/LanguageFile.h"
#include "support/CustomException.h"

namespace {

using namespace std::string_literals;
using lang::LangCaptions;
using lang::LanguageIndex;
using lang::LoadCaptions;
using lang::OpenLanguageFile;
using lang::ReadLine;
using testing_support::ErrorOf;
using testing_support::Record;
using testing_support::Records;
using testing_support::WriteAll;

// Listing the folder itself takes a descriptor, which is counted too. It adds the same amount to
// every call, so compare two results with each other and don't read one as an exact number.
std::size_t OpenFileCount() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

// Expects text with bare line feeds: "a\n" becomes "a\r\n", while a line already ending in CR LF
// would end up with two CRs.
std::string WithCrLf(const std::string& text) {
  std::string result;
  for (char c : text) {
    if (c == '\n') {
      result += '\r';
    }
    result += c;
  }
  return result;
}

const std::string kExample =
    "EN Button1 Load file\n"
    "RU Button1 Загрузить файл\n"
    "EN Label4 Language\n"
    "RU Label4 Язык\n";

// The blank that separates name and caption belongs to the caption, hence the leading space in
// each text.
const std::vector<Record> kExampleRecords = {
    {0, "Button1", " Load file"},
    {1, "Button1", " Загрузить файл"},
    {0, "Label4", " Language"},
    {1, "Label4", " Язык"},
};

// What "EN Button1 a" yields. Rows that fail on a later line expect it, which shows that an error
// doesn't undo earlier records.
const Record kFirst = {0, "Button1", " a"};

struct Row {
  const char* name;
  std::optional<std::string> file;  // nothing: there is no file
  std::vector<Record> records;
  std::string error;  // "" when reading ends without one
};

// Several rows differ by a byte or so, and that byte decides the result. After a good line, "RU"
// as the last bytes ends the reading quietly, "RU \n" gives "End of file", and "XX \n" gives
// "Unknown language", so a bad code takes precedence over a missing name.
std::vector<Row> ReadingRows() {
  const std::string full(197, 'x');  // with the blank before it, 198 bytes
  // Two spellings below matter. The byte-order mark is a literal of its own because a hex escape
  // takes in all hex digits that follow, so \xBF would swallow the E of "EN". The row with a zero
  // byte needs the s suffix, as a plain literal converted to a string would stop at that byte.
  return {
      {"example file", kExample, kExampleRecords, ""},
      {"example file with CR LF line ends", WithCrLf(kExample), kExampleRecords, ""},
      {"blank lines and indentation before records are skipped",
       "\n\n   \t\nEN Button1 Load file\n\n  \tRU Label4 Язык\n",
       {{0, "Button1", " Load file"}, {1, "Label4", " Язык"}},
       ""},
      {"code and name on different lines are one record",
       "EN\nButton1 Load file\n",
       {{0, "Button1", " Load file"}},
       ""},
      {"name alone on its line gives an empty caption",
       "EN Button1\nRU Button1 b\n",
       {{0, "Button1", ""}, {1, "Button1", " b"}},
       ""},
      {"name alone before CR LF gives an empty caption",
       "EN Button1\r\nRU Button1 b\r\n",
       {{0, "Button1", ""}, {1, "Button1", " b"}},
       ""},
      {"tabs and blanks around the text stay in the caption",
       "EN Button1\t  Load file  \t\n",
       {{0, "Button1", "\t  Load file  \t"}},
       ""},
      {"caption of 198 bytes is kept whole and reading goes on",
       "EN Button1 " + full + "\nRU Label4 b\n",
       {{0, "Button1", " " + full}, {1, "Label4", " b"}},
       ""},
      {"CR of a CR LF is not counted in the 198 bytes",
       "EN Button1 " + full + "\r\nRU Label4 b\r\n",
       {{0, "Button1", " " + full}, {1, "Label4", " b"}},
       ""},
      {"caption of 198 bytes at the very end of the file",
       "EN Button1 " + full,
       {{0, "Button1", " " + full}},
       ""},
      {"caption of 199 bytes is cut at 198 and stops the reading",
       "EN Button1 " + full + "y\nRU Label4 b\n",
       {{0, "Button1", " " + full}},
       "Unknown language"},
      {"code in small letters", "EN Button1 a\nen Label4 b\n", {kFirst}, "Unknown language"},
      {"code neither EN nor RU", "DE Button1 a\n", {}, "Unknown language"},
      {"UTF-8 byte-order mark becomes part of the first code",
       "\xEF\xBB\xBF"
       "EN Button1 a\n",
       {},
       "Unknown language"},
      {"missing file", std::nullopt, {}, "Unknown language"},
      {"last record without a line end",
       "EN Button1 a\nRU Button1 b",
       {kFirst, {1, "Button1", " b"}},
       ""},
      {"last line holds a code and a name with no line end",
       "EN Button1 a\nRU Button1",
       {kFirst},
       "End of file"},
      {"last line holds a code and white space", "EN Button1 a\nRU \n", {kFirst}, "End of file"},
      {"last line holds a bad code and white space",
       "EN Button1 a\nXX \n",
       {kFirst},
       "Unknown language"},
      {"last line holds a bad code and a name with no line end",
       "EN Button1 a\nXX Label4",
       {kFirst},
       "Unknown language"},
      {"lone code at the very end is dropped", "EN Button1 a\nRU", {kFirst}, ""},
      {"lone bad code at the very end is dropped too", "EN Button1 a\nXX", {kFirst}, ""},
      {"empty file", "", {}, ""},
      {"file of white space only", " \n\t\r\n\v\f\n", {}, ""},
      {"white space after the last record", "EN Button1 a\n\n  \t\r\n", {kFirst}, ""},
      {"identical lines give identical records",
       "EN Button1 a\nEN Button1 a\n",
       {kFirst, kFirst},
       ""},
      {"CR not before a line feed stays in the caption",
       "EN Button1 a\rb\r\r\n",
       {{0, "Button1", " a\rb\r"}},
       ""},
      {"bytes from 0x80 up are no white space",
       "EN Button1\xC2\xA0x y\n",
       {{0, "Button1\xC2\xA0x", " y"}},
       ""},
      {"name is kept byte for byte, letter case included",
       "EN button1 a\n",
       {{0, "button1", " a"}},
       ""},
      {"zero byte stays in the caption", "EN Button1 a\0b\n"s, {{0, "Button1", " a\0b"s}}, ""},
  };
}

TEST(LoadCaptions, ReadsEachFileAsItsRowSays) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const std::string path = folder.filePath("language.dat").toStdString();
  for (const Row& row : ReadingRows()) {
    SCOPED_TRACE(row.name);
    // Without this the missing-file row would find the file of the row before it. Removing a file
    // that isn't there, as in the first row, is no error.
    std::filesystem::remove(path);
    // Tests for presence, not for content: a row with "" gets an empty file, and only nullopt
    // leaves the path without one.
    if (row.file) {
      WriteAll(path, *row.file);
    }
    std::vector<LangCaptions> table;
    const std::size_t openBefore = OpenFileCount();
    // The table lives outside the lambda, so what was appended before an exception can still be
    // compared below.
    EXPECT_EQ(ErrorOf([&] { LoadCaptions(path, table); }), row.error);
    EXPECT_EQ(Records(table), row.records);
    // Checked for failing rows as well, so the file must also be closed when an exception leaves
    // the loader.
    EXPECT_EQ(OpenFileCount(), openBefore) << "the file was left open";
  }
}

// Kept apart from the missing file because Linux lets a folder be opened for reading and fails
// only at the read. Both must end in the same error.
TEST(LoadCaptions, FolderInPlaceOfTheFileCannotBeOpened) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  ASSERT_TRUE(QDir(folder.path()).mkdir("language.dat"));
  std::vector<LangCaptions> table;
  EXPECT_EQ(ErrorOf([&] { LoadCaptions(folder.filePath("language.dat").toStdString(), table); }),
            "Unknown language");
  EXPECT_TRUE(table.empty());
}

TEST(LoadCaptions, AppendsToWhatTheTableHolds) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const std::string path = folder.filePath("language.dat").toStdString();
  WriteAll(path, kExample);
  std::vector<LangCaptions> table = {{1, "Label2", " kept", nullptr}};
  LoadCaptions(path, table);
  // One entry held before plus four from the example. Stops the test on a mismatch, since the
  // lines below index up to 4.
  ASSERT_EQ(table.size(), 5u);
  EXPECT_EQ(table[0].caption, " kept");
  EXPECT_EQ(table[4].name, "Label4");
}

TEST(LoadCaptions, ReadsFilesLargerThanOneBufferFull) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const std::string path = folder.filePath("language.dat").toStdString();
  std::string file;
  std::vector<Record> expected;
  // The 2000 lines add up to 26,890 bytes. They are 11 to 14 bytes long, so line ends don't fall
  // at regular offsets. For i = 3 the line is "RU Label3" and the record {1, "Label3", ""}.
  for (int i = 0; i < 2000; ++i) {
    const std::string name = "Label" + std::to_string(i);
    file += (i % 2 == 0 ? "EN " : "RU ") + name + "\r\n";
    expected.push_back({i % 2, name, ""});
  }
  WriteAll(path, file);
  std::vector<LangCaptions> table;
  LoadCaptions(path, table);
  EXPECT_EQ(Records(table), expected);
}

TEST(ReadLine, EndsAtTheEndFlagAndDeliversNothingOnceFailed) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const std::string path = folder.filePath("words").toStdString();
  WriteAll(path, std::string("EN"));
  std::ifstream atEnd = OpenLanguageFile(path);
  std::string word;
  // The word runs up to the last byte, so the stream meets the end while still delivering "EN":
  // the end flag is set, the fail flag is not.
  atEnd >> word;
  EXPECT_EQ(word, "EN");
  EXPECT_TRUE(atEnd.eof());
  EXPECT_FALSE(atEnd.fail());
  EXPECT_EQ(ErrorOf([&] { ReadLine(atEnd); }), "End of file");

  // A line read that finds no byte at all fails as well as ending.
  const std::string lastLine = folder.filePath("last line").toStdString();
  WriteAll(lastLine, std::string("caption\n"));
  std::ifstream afterLastLine = OpenLanguageFile(lastLine);
  EXPECT_EQ(ReadLine(afterLastLine), "caption");
  // The line feed stopped the read, so the stream hasn't noticed yet that nothing follows.
  EXPECT_FALSE(afterLastLine.eof());
  EXPECT_FALSE(afterLastLine.fail());
  // No exception here, unlike above: the end flag was still clear when the call began and is set
  // only by this read.
  EXPECT_EQ(ReadLine(afterLastLine), "");
  EXPECT_TRUE(afterLastLine.eof());
  EXPECT_TRUE(afterLastLine.fail());

  // Neither a missing file nor a folder opens; a pipe is not even opened,
  // since opening it would wait for a writer.
  ASSERT_EQ(::mkfifo(folder.filePath("pipe").toLocal8Bit().constData(), 0600), 0);
  // The empty name stands for the temporary folder itself.
  for (const char* name : {"missing", "", "pipe"}) {
    SCOPED_TRACE(name);
    std::ifstream missing = OpenLanguageFile(folder.filePath(name).toStdString());
    EXPECT_TRUE(missing.fail());
    EXPECT_FALSE(missing.eof());
    missing >> word;
    // A stream that failed without reaching its end gives an empty line instead of "End of file";
    // the end flag alone makes the difference.
    EXPECT_EQ(ReadLine(missing), "");
    EXPECT_TRUE(missing.fail());
    EXPECT_FALSE(missing.eof());
  }
}

TEST(LanguageIndex, KnowsExactlyEnAndRu) {
  EXPECT_EQ(LanguageIndex("EN"), 0);
  EXPECT_EQ(LanguageIndex("RU"), 1);
  // Near misses in letter case, surrounding white space and length. The last one is three bytes
  // long, so a comparison that stopped at the zero byte would wrongly accept it.
  for (const std::string& code :
       {""s, "en"s, "ru"s, "En"s, " EN"s, "EN "s, "RU\n"s, "DE"s, "ENG"s, "E"s, "EN\0"s}) {
    // Prints the code with escapes, so that line feeds and zero bytes can be seen in a failure
    // message.
    SCOPED_TRACE(testing::PrintToString(code));
    EXPECT_EQ(ErrorOf([&] { LanguageIndex(code); }), "Unknown language");
  }
}

}  // namespace
