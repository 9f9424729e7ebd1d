/*
 * Checks how the four version texts are read out of a version record, how they are joined into the
 * window title and how single values are looked up by path. Most tests build a record in memory
 * with Write, send it through ReadFrom and compare the result with ExpectTexts. The
 * ProgramVersionTest cases and the caption test use the record linked into the test program
 * itself. The in-memory records hold pointers into their own storage, so they are passed round by
 * shared pointer and not copied. kFullRecord is built before main and shared, and the tests only
 * read it.
 */
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <QWidget>

#include "TestSupport.h"
#include "version/VersionRecord.h"
#include "version/VersionTitle.h"

namespace {

using testing_support::WindowTest;
using version::ReadVersionInfo;
using version::ReadVersionInfoFrom;
using version::StringTableName;
using version::VersionRecord;
using version::WindowTitle;

constexpr char kTitleOfTheProgram[] = "Tessaroll v0.9.0.40 by Brenmoor \xC2\xA9 2019";
// The default product name of the in-memory records below.
constexpr char kPath[] = "/opt/variant/bin/variant";

struct VersionTexts {
  std::string productName;
  std::string fileVersion;
  std::string legalCopyright;
  std::string companyName;
};

// Owns its text, unlike version::StringTable, which Record fills with bare pointers. The pairs
// keep the order in which they are written and are not checked for repeated keys.
struct StringTable {
  std::string name;
  std::vector<std::pair<std::string, std::string>> strings;
};

// A record as the build writes one, with version 2.3.4.5, over storage of its
// own; the record's tables point into it, so it stays where it was made.
class Record {
 public:
  // The tables move into the member before any pointer is taken, because the views must point at
  // strings that live as long as the Record, not at the parameter.
  Record(std::optional<std::vector<std::uint16_t>> translation, std::vector<StringTable> tables)
      : tables_(std::move(tables)) {
    // Each half packs two numbers of the version: 2 << 16 | 3 is 0x00020003, and 4 << 16 | 5 is
    // 0x00040005.
    record_.fixed.fileVersionHigh = record_.fixed.productVersionHigh = 0x00020003;
    record_.fixed.fileVersionLow = record_.fixed.productVersionLow = 0x00040005;
    record_.fixed.fileFlagsMask = 0x3F;
    record_.fixed.fileOs = 0x4;
    record_.fixed.fileType = 0x1;
    // No translation and an empty one both leave words_ empty; this flag alone tells them apart.
    record_.hasTranslation = translation.has_value();
    words_ = translation.value_or(std::vector<std::uint16_t>{});
    // The size counts 16-bit words, whereas QueryVersionValue reports bytes: one word here is a
    // length of 2 there.
    record_.translation = {words_.data(), words_.size()};
    for (const StringTable& table : tables_) {
      // The reference holds only until the next emplace_back, which may move the elements of the
      // outer vector.
      std::vector<version::VersionString>& strings = strings_.emplace_back();
      for (const auto& [key, text] : table.strings) {
        // These pointers stay good because tables_ is not changed after the initialiser list.
        strings.push_back({key.c_str(), text.c_str()});
      }
    }
    // A loop of its own, run once every inner vector has its final size: a push_back after data()
    // was taken could move the strings and leave the view pointing at freed memory.
    for (std::size_t i = 0; i < tables_.size(); ++i) {
      tableViews_.push_back({tables_[i].name.c_str(), {strings_[i].data(), strings_[i].size()}});
    }
    record_.tables = {tableViews_.data(), tableViews_.size()};
  }
  // A copy would point into the storage of the original and dangle once that is gone. Deleting the
  // copy also keeps the compiler from supplying a move.
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;

  const VersionRecord& Get() const { return record_; }

 private:
  // Backs record_.translation.
  std::vector<std::uint16_t> words_;
  std::vector<StringTable> tables_;
  // One inner vector for each entry of tables_, at the same index.
  std::vector<std::vector<version::VersionString>> strings_;
  // Backs record_.tables; its entries point on into tables_ and strings_.
  std::vector<version::StringTable> tableViews_;
  VersionRecord record_;
};

using RecordPointer = std::shared_ptr<const Record>;

// make_shared constructs the Record in its final place, so the pointers inside it hold while rows
// and tests copy the shared pointer freely.
RecordPointer Write(std::optional<std::vector<std::uint16_t>> translation,
                    std::vector<StringTable> tables) {
  return std::make_shared<const Record>(std::move(translation), std::move(tables));
}

// A null record is allowed and stands for a program that carries none; kPath is then what comes
// back as the product name.
VersionTexts ReadFrom(const VersionRecord* record) {
  // Stale texts, to show that every output is written.
  VersionTexts texts{"stale", "stale", "stale", "stale"};
  ReadVersionInfoFrom(record, kPath, texts.productName, texts.fileVersion, texts.legalCopyright,
                      texts.companyName);
  return texts;
}

// Keeps a row without a record possible: the empty pointer is turned into a null one instead of
// being followed.
VersionTexts ReadFrom(const RecordPointer& record) {
  return ReadFrom(record ? &record->Get() : nullptr);
}

// EXPECT and not ASSERT, so that one wrong text does not hide the state of the other three.
void ExpectTexts(const VersionTexts& actual, const VersionTexts& expected) {
  EXPECT_EQ(actual.productName, expected.productName);
  EXPECT_EQ(actual.fileVersion, expected.fileVersion);
  EXPECT_EQ(actual.legalCopyright, expected.legalCopyright);
  EXPECT_EQ(actual.companyName, expected.companyName);
}

const VersionTexts kDefaults = {kPath, "1.0.0.0", "Brenmoor", ""};

// The table name is the language and the code page in hex: 0x0419, then 1251, which is 0x04E3.
const StringTable kRussianTable = {"041904E3",
                                   {{"ProductName", "Variant Product"},
                                    {"FileVersion", "2.3.4.5"},
                                    {"LegalCopyright", "Variant Copyright"},
                                    {"CompanyName", "Variant Maker"}}};
// Differs from the Russian table in each text, so a result shows which of the two tables was read.
const StringTable kEnglishTable = {"040904E4",
                                   {{"ProductName", "English Product"},
                                    {"FileVersion", "4.4.4.4"},
                                    {"LegalCopyright", "English Copyright"},
                                    {"CompanyName", "English Maker"}}};
// One pair, language first and code page second.
const std::vector<std::uint16_t> kRussian = {0x0419, 1251};

// Has to stand below kRussian and kRussianTable: objects at namespace scope in one file are
// initialised in the order they are defined, and this one copies both.
const RecordPointer kFullRecord = Write(kRussian, {kRussianTable});

// Gives nothing when the path is not found or has no value, so a missing string differs from an
// empty one. Use it only for paths that lead to a text, because the value is read up to its
// terminating zero.
std::optional<std::string> TextAt(const VersionRecord& record, const std::string& path) {
  const void* value = nullptr;
  std::size_t length = 0;
  if (!version::QueryVersionValue(record, path, value, length) || value == nullptr) {
    return std::nullopt;
  }
  return std::string(static_cast<const char*>(value));
}

// A missing record is noted as a failure, and the caller then gets an empty record rather than a
// null reference. That record is static because the reference outlives the call.
const VersionRecord& OwnRecord() {
  const VersionRecord* own = version::OwnRecord();
  EXPECT_NE(own, nullptr);
  static const VersionRecord none;
  return own != nullptr ? *own : none;
}

// ---------------------------------------------------------------------------
// The title and the name of the string table.

TEST(StringTableNameTest, IsLanguageThenCodePageInEightUpperCaseDigits) {
  struct Row {
    const char* name;
    std::uint16_t language;
    std::uint16_t codePage;
    const char* table;
  };
  // Both halves are padded to four digits: 0x0001 and 0x0002 give "00010002", where unpadded
  // digits would give "12".
  const Row rows[] = {
      {"RussianWindows", 0x0419, 1251, "041904E3"},
      {"EnglishWindows", 0x0409, 1252, "040904E4"},
      {"AllZero", 0x0000, 0x0000, "00000000"},
      {"AllOnes", 0xFFFF, 0xFFFF, "FFFFFFFF"},
      {"LettersUpperCase", 0xABCD, 0x00EF, "ABCD00EF"},
      {"LeadingZerosOfTheCodePageKept", 0x0001, 0x0002, "00010002"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(StringTableName(row.language, row.codePage), row.table);
  }
}

TEST(WindowTitleTest, JoinsProductVersionAndCompanyWithTheCopyrightSign) {
  EXPECT_EQ(WindowTitle("Tessaroll", "0.9.0.40", "Brenmoor"), kTitleOfTheProgram);
}

// The blank after "by" and the blank before the sign are both kept when nothing stands between
// them.
TEST(WindowTitleTest, WithoutACompanyTwoBlanksStandBeforeTheSign) {
  EXPECT_EQ(WindowTitle("/opt/x", "1.0.0.0", ""), "/opt/x v1.0.0.0 by  \xC2\xA9 2019");
}

using WindowCaptionTest = WindowTest;

TEST_F(WindowCaptionTest, StartUpPutsTheProgramsOwnVersionInTheTitle) {
  app::TForm1& form = StartWindow();
  EXPECT_EQ(form.Caption(), kTitleOfTheProgram);
  // The caption is compared as UTF-8 bytes but the Qt title as characters, with the sign given as
  // U+00A9, so a wrong conversion on the way to Qt would show here.
  EXPECT_EQ(form.Widget()->windowTitle(), QString::fromUtf8("Tessaroll v0.9.0.40 by Brenmoor ") +
                                              QChar(0x00A9) + QString::fromUtf8(" 2019"));
}

// ---------------------------------------------------------------------------
// The program's own record, which the tests carry as the programs do.

TEST(ProgramVersionTest, RunningProgramReadsItsOwnRecord) {
  VersionTexts texts{"stale", "stale", "stale", "stale"};
  ReadVersionInfo(texts.productName, texts.fileVersion, texts.legalCopyright, texts.companyName);
  // The record's LegalCopyright is present and empty, so the default goes.
  ExpectTexts(texts, {"Tessaroll", "0.9.0.40", "", "Brenmoor"});
  EXPECT_EQ(WindowTitle(texts.productName, texts.fileVersion, texts.companyName),
            kTitleOfTheProgram);
}

TEST(ProgramVersionTest, OwnRecordHoldsEveryStringOfTheTable) {
  struct Row {
    const char* key;
    const char* text;
  };
  const Row rows[] = {
      {"ProductName", "Tessaroll"},   {"FileVersion", "0.9.0.40"},
      {"ProductVersion", "0.9.0.40"}, {"CompanyName", "Brenmoor"},
      {"FileDescription", ""},        {"InternalName", ""},
      {"LegalCopyright", ""},         {"LegalTrademarks", ""},
      {"OriginalFilename", ""},       {"Comments", ""},
  };
  const VersionRecord& own = OwnRecord();
  // Stops the test here if it fails, since the next line indexes the first table.
  ASSERT_EQ(own.tables.size, 1u);
  // With the count equal to the rows and each row's key found below, the table can hold no further
  // string.
  EXPECT_EQ(own.tables.items[0].strings.size, std::size(rows));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    // TextAt returns an optional, so a string that is absent does not compare equal to the empty
    // texts in the rows.
    EXPECT_EQ(TextAt(own, std::string("\\StringFileInfo\\041904E3\\") + row.key), row.text);
  }
}

TEST(ProgramVersionTest, OwnRecordHoldsTheRussianTranslationAndTheFixedNumbers) {
  const VersionRecord& own = OwnRecord();
  const void* value = nullptr;
  std::size_t length = 0;
  ASSERT_TRUE(version::QueryVersionValue(own, "\\VarFileInfo\\Translation", value, length));
  // Two 16-bit words, counted in bytes; both are read below.
  ASSERT_EQ(length, 4u);
  const auto* words = static_cast<const std::uint16_t*>(value);
  EXPECT_EQ(words[0], 0x0419u);
  EXPECT_EQ(words[1], 0x04E3u);

  ASSERT_TRUE(version::QueryVersionValue(own, "\\", value, length));
  // The root path gives the address of the record's own fixed part, not of a copy.
  ASSERT_EQ(value, &own.fixed);
  const version::FixedVersionInfo& fixed = own.fixed;
  EXPECT_EQ(fixed.signature, 0xFEEF04BDu);
  EXPECT_EQ(fixed.fileVersionHigh, 0x00000009u);
  EXPECT_EQ(fixed.fileVersionLow, 0x00000028u);
  EXPECT_EQ(fixed.productVersionHigh, 0x00000009u);
  EXPECT_EQ(fixed.productVersionLow, 0x00000028u);
  EXPECT_EQ(fixed.fileFlagsMask, 0x3Fu);
  EXPECT_EQ(fixed.fileFlags, 0u);
  EXPECT_EQ(fixed.fileOs, 0x4u);
  EXPECT_EQ(fixed.fileType, 0x1u);
}

// ---------------------------------------------------------------------------
// Records that differ from the program's in one way each.

TEST(VersionRecordTest, EachRecordGivesItsTextsOrTheDefaults) {
  struct Row {
    const char* name;
    RecordPointer record;
    VersionTexts texts;
  };
  // Only the first translation pair counts. With 0x0409 and 1252 in front, the table looked for is
  // "040904E4"; when the record has just "041904E3", the second pair is not tried and the defaults
  // stand. Table names must match in case too, so "041904e3" is not found. Once the table is
  // reached, each text falls back on its own: a missing ProductName leaves the other three as
  // read.
  const Row rows[] = {
      {"Full", kFullRecord, {"Variant Product", "2.3.4.5", "Variant Copyright", "Variant Maker"}},
      {"NoRecord", nullptr, kDefaults},
      {"WithoutProductName",
       Write(kRussian, {{"041904E3",
                         {{"FileVersion", "2.3.4.5"},
                          {"LegalCopyright", "Variant Copyright"},
                          {"CompanyName", "Variant Maker"}}}}),
       {kPath, "2.3.4.5", "Variant Copyright", "Variant Maker"}},
      // A text found empty replaces the default all the same.
      {"EmptyProductName",
       Write(kRussian, {{"041904E3", {{"ProductName", ""}, {"FileVersion", "2.3.4.5"}}}}),
       {"", "2.3.4.5", "Brenmoor", ""}},
      // Only the language of the first pair, two bytes instead of four.
      {"ShortTranslation", Write(std::vector<std::uint16_t>{0x0419}, {kRussianTable}), kDefaults},
      {"EmptyTranslation", Write(std::vector<std::uint16_t>{}, {kRussianTable}), kDefaults},
      {"WithoutTranslation", Write(std::nullopt, {kRussianTable}), kDefaults},
      {"FirstTranslationWithoutTable",
       Write(std::vector<std::uint16_t>{0x0409, 1252, 0x0419, 1251}, {kRussianTable}), kDefaults},
      // The table of the first translation comes second in the record.
      {"EnglishFirst",
       Write(std::vector<std::uint16_t>{0x0409, 1252, 0x0419, 1251},
             {kRussianTable, kEnglishTable}),
       {"English Product", "4.4.4.4", "English Copyright", "English Maker"}},
      {"LowerCaseTable",
       Write(kRussian,
             {{"041904e3", {{"ProductName", "Variant Product"}, {"FileVersion", "2.3.4.5"}}}}),
       kDefaults},
      {"TranslationWithoutStrings", Write(kRussian, {}), kDefaults},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ExpectTexts(ReadFrom(row.record), row.texts);
  }
}

TEST(VersionRecordTest, WithoutARecordTheTitleIsThePathAndTheDefaults) {
  // A bare nullptr picks the overload for the raw pointer, because making a shared pointer of it
  // would take a user-defined conversion.
  const VersionTexts texts = ReadFrom(nullptr);
  EXPECT_EQ(WindowTitle(texts.productName, texts.fileVersion, texts.companyName),
            std::string(kPath) + " v1.0.0.0 by  \xC2\xA9 2019");
}

TEST(VersionRecordTest, WithoutProductNameTheTitleBeginsWithThePath) {
  const VersionTexts texts = ReadFrom(Write(
      kRussian, {{"041904E3", {{"FileVersion", "2.3.4.5"}, {"CompanyName", "Variant Maker"}}}}));
  EXPECT_EQ(WindowTitle(texts.productName, texts.fileVersion, texts.companyName),
            std::string(kPath) + " v2.3.4.5 by Variant Maker \xC2\xA9 2019");
}

// ---------------------------------------------------------------------------
// Looking values up in a block.

TEST(QueryVersionValueTest, FindsExactlyTheValuesThatAreThere) {
  struct Row {
    const char* path;
    bool found;
  };
  // Keys match whole and by case, so neither "Product" nor "productname" finds ProductName.
  // Doubled and trailing backslashes are passed over, and a path with no parts left is the root.
  // Inner nodes such as "\StringFileInfo" are found as well, but nothing is found below a text or
  // the translation.
  const Row rows[] = {
      {"\\StringFileInfo\\041904E3\\ProductName", true},
      {"\\StringFileInfo\\041904E3", true},
      {"\\StringFileInfo", true},
      {"\\VarFileInfo", true},
      {"\\VarFileInfo\\Translation", true},
      {"\\", true},
      {"", true},
      {"\\\\StringFileInfo\\\\041904E3\\ProductName\\", true},
      {"\\StringFileInfo\\041904E3\\productname", false},
      {"\\StringFileInfo\\041904e3\\ProductName", false},
      {"\\StringFileInfo\\041904E3\\Product", false},
      {"\\StringFileInfo\\041904E3\\ProductNameX", false},
      {"\\StringFileInfo\\040904E4\\ProductName", false},
      {"\\StringFileInfo\\041904E3\\ProductName\\More", false},
      {"\\VarFileInfo\\Translation\\More", false},
      {"\\VarFileInfo\\Other", false},
      {"\\ProductName", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    const void* value = nullptr;
    std::size_t length = 0;
    EXPECT_EQ(version::QueryVersionValue(kFullRecord->Get(), row.path, value, length), row.found);
  }
}

TEST(QueryVersionValueTest, ARecordWithoutTranslationHasNoVarFileInfo) {
  const RecordPointer record = Write(std::nullopt, {kRussianTable});
  const void* value = nullptr;
  std::size_t length = 0;
  EXPECT_FALSE(version::QueryVersionValue(record->Get(), "\\VarFileInfo", value, length));
  EXPECT_FALSE(
      version::QueryVersionValue(record->Get(), "\\VarFileInfo\\Translation", value, length));
}

// "Variant Maker" has 13 characters, so the length is 14.
TEST(QueryVersionValueTest, ATextsLengthCountsItsTerminatingZero) {
  const void* value = nullptr;
  std::size_t length = 0;
  ASSERT_TRUE(version::QueryVersionValue(kFullRecord->Get(),
                                         "\\StringFileInfo\\041904E3\\CompanyName", value, length));
  EXPECT_EQ(length, std::strlen("Variant Maker") + 1);
  EXPECT_STREQ(static_cast<const char*>(value), "Variant Maker");
}

// Half of a language and code page pair. The lookup still succeeds, so a reader has to check the
// length itself before it takes two words; the ShortTranslation row above shows such a record
// giving the defaults.
TEST(QueryVersionValueTest, TheShortTranslationIsTwoBytesLong) {
  const RecordPointer record = Write(std::vector<std::uint16_t>{0x0419}, {kRussianTable});
  const void* value = nullptr;
  std::size_t length = 0;
  ASSERT_TRUE(
      version::QueryVersionValue(record->Get(), "\\VarFileInfo\\Translation", value, length));
  EXPECT_EQ(length, 2u);
}

}  // namespace
