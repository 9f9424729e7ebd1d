#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <QWidget>

#include "TestSupport.h"
#include "tools/VersionRecordWriter.h"
#include "version/VersionInfo.h"
#include "version/VersionTitle.h"

namespace {

using testing_support::ReadAll;
using testing_support::WindowTest;
using version_record::RecordBytes;
using version_record_tool::Description;
using version_record_tool::StringTable;
using Record = std::vector<std::uint8_t>;

constexpr char kTitleOfTheProgram[] = "Tessaroll v0.9.0.40 by Brenmoor \xC2\xA9 2019";
// The default product name of the in-memory records below.
constexpr char kPath[] = "/opt/variant/bin/variant";

struct VersionTexts {
  std::string productName;
  std::string fileVersion;
  std::string legalCopyright;
  std::string companyName;
};

VersionTexts ReadFrom(const Record& record) {
  // Stale texts, to show that every output is written.
  VersionTexts texts{"stale", "stale", "stale", "stale"};
  ReadVersionInfoFrom(RecordBytes{record.data(), record.size()}, kPath, texts.productName,
                      texts.fileVersion, texts.legalCopyright, texts.companyName);
  return texts;
}

void ExpectTexts(const VersionTexts& actual, const VersionTexts& expected) {
  EXPECT_EQ(actual.productName, expected.productName);
  EXPECT_EQ(actual.fileVersion, expected.fileVersion);
  EXPECT_EQ(actual.legalCopyright, expected.legalCopyright);
  EXPECT_EQ(actual.companyName, expected.companyName);
}

const VersionTexts kDefaults = {kPath, "1.0.0.0", "Brenmoor", ""};

const StringTable kRussianTable = {"041904E3",
                                   {{"ProductName", "Variant Product"},
                                    {"FileVersion", "2.3.4.5"},
                                    {"LegalCopyright", "Variant Copyright"},
                                    {"CompanyName", "Variant Maker"}}};
const StringTable kEnglishTable = {"040904E4",
                                   {{"ProductName", "English Product"},
                                    {"FileVersion", "4.4.4.4"},
                                    {"LegalCopyright", "English Copyright"},
                                    {"CompanyName", "English Maker"}}};
const std::vector<std::uint16_t> kRussian = {0x0419, 1251};

// A record as the build writes one, with version 2.3.4.5.
Record Write(std::optional<std::vector<std::uint16_t>> translation,
             std::vector<StringTable> tables) {
  Description description;
  description.fixed.fileVersionHigh = description.fixed.productVersionHigh = 0x00020003;
  description.fixed.fileVersionLow = description.fixed.productVersionLow = 0x00040005;
  description.fixed.fileFlagsMask = 0x3F;
  description.fixed.fileOs = 0x4;
  description.fixed.fileType = 0x1;
  description.translation = std::move(translation);
  description.tables = std::move(tables);
  return version_record_tool::WriteRecord(description);
}

const Record kFullRecord = Write(kRussian, {kRussianTable});

// The record copied into a block as ReadVersionInfo copies it; empty when
// there is none.
Record BlockOf(const Record& record) {
  const RecordBytes bytes{record.data(), record.size()};
  Record block(version_record::VersionInfoSize(bytes));
  if (block.empty() || !version_record::GetVersionInfo(bytes, block.size(), block.data())) {
    return {};
  }
  return block;
}

Record OwnRecordBytes() {
  const RecordBytes own = version_record::OwnRecord();
  return Record(own.data, own.data + own.size);
}

std::optional<std::string> TextAt(const Record& block, const std::string& path) {
  const void* value = nullptr;
  std::size_t length = 0;
  if (!version_record::QueryVersionValue(block.data(), path, value, length)) {
    return std::nullopt;
  }
  return std::string(static_cast<const char*>(value));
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

TEST(WindowTitleTest, WithoutACompanyTwoBlanksStandBeforeTheSign) {
  EXPECT_EQ(WindowTitle("/opt/x", "1.0.0.0", ""), "/opt/x v1.0.0.0 by  \xC2\xA9 2019");
}

using WindowCaptionTest = WindowTest;

TEST_F(WindowCaptionTest, StartUpPutsTheProgramsOwnVersionInTheTitle) {
  TForm1& form = StartWindow();
  EXPECT_EQ(form.Caption(), kTitleOfTheProgram);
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
  const Record block = BlockOf(OwnRecordBytes());
  ASSERT_FALSE(block.empty());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    EXPECT_EQ(TextAt(block, std::string("\\StringFileInfo\\041904E3\\") + row.key), row.text);
  }
}

TEST(ProgramVersionTest, OwnRecordHoldsTheRussianTranslationAndTheFixedNumbers) {
  const Record block = BlockOf(OwnRecordBytes());
  ASSERT_FALSE(block.empty());

  const void* value = nullptr;
  std::size_t length = 0;
  ASSERT_TRUE(
      version_record::QueryVersionValue(block.data(), "\\VarFileInfo\\Translation", value, length));
  ASSERT_EQ(length, 4u);
  const auto* words = static_cast<const std::uint8_t*>(value);
  EXPECT_EQ(Record(words, words + 4), (Record{0x19, 0x04, 0xE3, 0x04}));

  ASSERT_TRUE(version_record::QueryVersionValue(block.data(), "\\", value, length));
  version_record::FixedVersionInfo fixed;
  ASSERT_TRUE(version_record::ReadFixedVersionInfo(value, length, fixed));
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

// The record is read in place, but it stays a section of the program's file,
// as built and once stripped, where the binary tools find it by its name.
TEST(ProgramVersionTest, ProgramFilesCarryTheRecordInItsNamedSection) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const std::string stripped = folder.filePath("stripped").toStdString();
  ASSERT_EQ(
      std::system(
          ("'" TESSAROLL_STRIP "' --strip-all -o '" + stripped + "' '" TESSAROLL_SCAN "'").c_str()),
      0);
  const Record own = OwnRecordBytes();
  ASSERT_FALSE(own.empty());
  for (const std::string& program :
       {std::string(TESSAROLL_PROGRAM), std::string(TESSAROLL_SCAN), stripped}) {
    SCOPED_TRACE(program);
    const std::string section = folder.filePath("section").toStdString();
    ASSERT_EQ(std::system(("'" TESSAROLL_OBJCOPY "' -O binary --only-section=" +
                           std::string(version_record::kSectionName) + " '" + program + "' '" +
                           section + "'")
                              .c_str()),
              0);
    EXPECT_EQ(ReadAll(section), own);
  }
}

// ---------------------------------------------------------------------------
// Records that differ from the program's in one way each.

TEST(VersionRecordTest, EachRecordGivesItsTextsOrTheDefaults) {
  struct Row {
    const char* name;
    Record record;
    VersionTexts texts;
  };
  const Row rows[] = {
      {"Full", kFullRecord, {"Variant Product", "2.3.4.5", "Variant Copyright", "Variant Maker"}},
      {"NoRecord", {}, kDefaults},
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
  const VersionTexts texts = ReadFrom({});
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
  const Row rows[] = {
      {"\\StringFileInfo\\041904E3\\ProductName", true},
      {"\\StringFileInfo\\041904E3", true},
      {"\\StringFileInfo", true},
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
      {"\\ProductName", false},
  };
  const Record block = BlockOf(kFullRecord);
  ASSERT_FALSE(block.empty());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    const void* value = nullptr;
    std::size_t length = 0;
    EXPECT_EQ(version_record::QueryVersionValue(block.data(), row.path, value, length), row.found);
  }
}

TEST(QueryVersionValueTest, ATextsLengthCountsItsTerminatingZero) {
  const Record block = BlockOf(kFullRecord);
  ASSERT_FALSE(block.empty());
  const void* value = nullptr;
  std::size_t length = 0;
  ASSERT_TRUE(version_record::QueryVersionValue(
      block.data(), "\\StringFileInfo\\041904E3\\CompanyName", value, length));
  EXPECT_EQ(length, std::strlen("Variant Maker") + 1);
  EXPECT_STREQ(static_cast<const char*>(value), "Variant Maker");
  const auto* begin = static_cast<const std::uint8_t*>(value);
  EXPECT_GE(begin, block.data());
  EXPECT_LE(begin + length, block.data() + block.size());
}

TEST(QueryVersionValueTest, TheShortTranslationIsTwoBytesLong) {
  const Record block = BlockOf(Write(std::vector<std::uint16_t>{0x0419}, {kRussianTable}));
  ASSERT_FALSE(block.empty());
  const void* value = nullptr;
  std::size_t length = 0;
  ASSERT_TRUE(
      version_record::QueryVersionValue(block.data(), "\\VarFileInfo\\Translation", value, length));
  EXPECT_EQ(length, 2u);
}

TEST(GetVersionInfoTest, RefusesABlockTooSmallForTheRecord) {
  const RecordBytes record{kFullRecord.data(), kFullRecord.size()};
  const std::size_t size = version_record::VersionInfoSize(record);
  ASSERT_EQ(size, kFullRecord.size());
  Record block(size);
  EXPECT_FALSE(version_record::GetVersionInfo(record, size - 1, block.data()));
  EXPECT_FALSE(version_record::GetVersionInfo(record, size, nullptr));
  EXPECT_TRUE(version_record::GetVersionInfo(record, size, block.data()));
  EXPECT_EQ(block, kFullRecord);
  EXPECT_FALSE(version_record::GetVersionInfo(RecordBytes{}, size, block.data()));
}

// ---------------------------------------------------------------------------
// Records that lie about themselves. The build writes none, but the reading
// stops at a lie rather than read past the record's bytes.

// Where in the record the node with this key begins.
std::size_t NodeOffset(const Record& record, const std::string& key) {
  const std::string wanted = key + '\0';
  const auto at = std::search(record.begin(), record.end(), wanted.begin(), wanted.end());
  EXPECT_NE(at, record.end()) << key;
  return static_cast<std::size_t>(at - record.begin()) - version_record::kNodeHeaderSize;
}

void PutLittle(Record& record, std::size_t offset, int size, std::uint32_t value) {
  for (int i = 0; i < size; ++i) {
    record.at(offset + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

void SetNode(Record& record, const std::string& key, std::size_t field, int size,
             std::uint32_t value) {
  PutLittle(record, NodeOffset(record, key) + field, size, value);
}

// The last byte of the node with this key.
std::uint8_t& LastByteOf(Record& record, const std::string& key) {
  const std::size_t node = NodeOffset(record, key);
  return record.at(
      node + version_record::Little(record.data() + node + version_record::kNodeLengthOffset, 4) -
      1);
}

TEST(VersionRecordTest, RecordsTooShortTooLongOrLongerThanTheirRootGiveNoRecord) {
  using Change = std::function<void(Record&)>;
  struct Row {
    const char* name;
    Change change;
  };
  const Row rows[] = {
      {"Empty", [](Record& record) { record.clear(); }},
      {"SmallerThanOneNode", [](Record& record) { record.resize(11); }},
      {"CutInside", [](Record& record) { record.resize(record.size() / 2); }},
      {"RootLongerThanTheRecord",
       [](Record& record) {
         PutLittle(record, version_record::kNodeLengthOffset, 4,
                   static_cast<std::uint32_t>(record.size() + 1));
       }},
      {"RootShorterThanAHeader",
       [](Record& record) { PutLittle(record, version_record::kNodeLengthOffset, 4, 11); }},
      {"LargerThanARecordCanBe",
       [](Record& record) { record.resize(version_record::kMaxRecordSize + 1); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Record record = kFullRecord;
    row.change(record);
    EXPECT_TRUE(BlockOf(record).empty());
    ExpectTexts(ReadFrom(record), kDefaults);
  }
}

TEST(VersionRecordTest, RecordsThatLieAboutTheirNodesKeepTheDefaults) {
  using Change = std::function<void(Record&)>;
  struct Row {
    const char* name;
    Change change;
    VersionTexts texts;
  };
  using namespace version_record;
  const VersionTexts kAllButCompany = {"Variant Product", "2.3.4.5", "Variant Copyright", ""};
  const Row rows[] = {
      {"TranslationLongerThanItsParent",
       [](Record& record) { SetNode(record, kTranslationKey, kNodeLengthOffset, 4, 0xFFFF); },
       kDefaults},
      {"TableLongerThanItsParent",
       [](Record& record) { SetNode(record, "041904E3", kNodeLengthOffset, 4, 0xFFFF); },
       kDefaults},
      // A length of zero would never move on to the next node.
      {"FirstStringShorterThanAHeader",
       [](Record& record) { SetNode(record, "ProductName", kNodeLengthOffset, 4, 0); }, kDefaults},
      {"LastStringKeyLongerThanItsNode",
       [](Record& record) { SetNode(record, "CompanyName", kNodeKeyLengthOffset, 2, 0xFFFF); },
       kAllButCompany},
      {"LastStringValueLongerThanItsNode",
       [](Record& record) { SetNode(record, "CompanyName", kNodeValueLengthOffset, 4, 0xFFFF); },
       kAllButCompany},
      {"LastStringKeyWithoutZero",
       [](Record& record) {
         record.at(NodeOffset(record, "CompanyName") + kNodeHeaderSize + 11) = 'X';
       },
       kAllButCompany},
      {"LastStringTextWithoutZero", [](Record& record) { LastByteOf(record, "CompanyName") = 'X'; },
       kAllButCompany},
      // Stored as bytes, the value need not end in a zero: it is read to its end.
      {"ProductNameStoredAsBytesWithoutZero",
       [](Record& record) {
         SetNode(record, "ProductName", kNodeTypeOffset, 2, kBinaryValue);
         LastByteOf(record, "ProductName") = 'X';
       },
       {"Variant ProductX", "2.3.4.5", "Variant Copyright", "Variant Maker"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Record record = kFullRecord;
    row.change(record);
    ExpectTexts(ReadFrom(record), row.texts);
  }
}

}  // namespace
