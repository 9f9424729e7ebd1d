#include <elf.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QWidget>

#include "TestSupport.h"
#include "app/VersionTitle.h"
#include "os/ElfSection.h"
#include "os/File.h"
#include "os/VersionInfo.h"

namespace {

using testing_support::ReadAll;
using testing_support::WindowTest;
using testing_support::WriteAll;

constexpr char kTitleOfTheProgram[] = "Tessaroll v0.9.0.40 by Brenmoor \xC2\xA9 2019";

std::string Variant(const std::string& name) {
  return std::string(TESSAROLL_VERSION_VARIANTS) + "/" + name;
}

struct VersionTexts {
  std::string productName;
  std::string fileVersion;
  std::string legalCopyright;
  std::string companyName;
};

VersionTexts ReadFrom(const std::string& path) {
  // Stale texts, to show that every output is written.
  VersionTexts texts{"stale", "stale", "stale", "stale"};
  ReadVersionInfoFrom(path, texts.productName, texts.fileVersion, texts.legalCopyright,
                      texts.companyName);
  return texts;
}

void ExpectTexts(const VersionTexts& actual, const VersionTexts& expected) {
  EXPECT_EQ(actual.productName, expected.productName);
  EXPECT_EQ(actual.fileVersion, expected.fileVersion);
  EXPECT_EQ(actual.legalCopyright, expected.legalCopyright);
  EXPECT_EQ(actual.companyName, expected.companyName);
}

VersionTexts DefaultsFor(const std::string& path) {
  return {path, "1.0.0.0", "Brenmoor", ""};
}

// The record of a file as the program reads it; empty when it has none.
std::vector<std::uint8_t> RecordOf(const std::string& path) {
  std::vector<std::uint8_t> block(os::VersionInfoSize(path));
  if (block.empty() || !os::GetVersionInfo(path, block.size(), block.data())) {
    return {};
  }
  return block;
}

std::optional<std::string> TextAt(const std::vector<std::uint8_t>& block, const std::string& path) {
  const void* value = nullptr;
  std::size_t length = 0;
  if (!os::QueryVersionValue(block.data(), path, value, length)) {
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
// The program's own record.

TEST(ProgramVersionTest, RunningProgramReadsItsOwnRecord) {
  VersionTexts texts{"stale", "stale", "stale", "stale"};
  ReadVersionInfo(texts.productName, texts.fileVersion, texts.legalCopyright, texts.companyName);
  // The record's LegalCopyright is present and empty, so the default goes.
  ExpectTexts(texts, {"Tessaroll", "0.9.0.40", "", "Brenmoor"});
}

// The program as built, stripped, and built with everything that drops unused
// sections; each must still carry the whole record.
const char* const kProgramFiles[] = {TESSAROLL_PROGRAM,
                                     TESSAROLL_VERSION_VARIANTS "/tessaroll_stripped",
                                     TESSAROLL_VERSION_VARIANTS "/version_kept"};

TEST(ProgramVersionTest, ProgramFilesGiveTheTitle) {
  for (const char* file : kProgramFiles) {
    SCOPED_TRACE(file);
    const VersionTexts texts = ReadFrom(file);
    ExpectTexts(texts, {"Tessaroll", "0.9.0.40", "", "Brenmoor"});
    EXPECT_EQ(WindowTitle(texts.productName, texts.fileVersion, texts.companyName),
              kTitleOfTheProgram);
  }
}

TEST(ProgramVersionTest, ProgramFilesHoldEveryStringOfTheTable) {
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
  for (const char* file : kProgramFiles) {
    SCOPED_TRACE(file);
    const std::vector<std::uint8_t> block = RecordOf(file);
    ASSERT_FALSE(block.empty());
    for (const Row& row : rows) {
      SCOPED_TRACE(row.key);
      EXPECT_EQ(TextAt(block, std::string("\\StringFileInfo\\041904E3\\") + row.key), row.text);
    }
  }
}

TEST(ProgramVersionTest, ProgramFilesHoldTheRussianTranslationAndTheFixedNumbers) {
  for (const char* file : kProgramFiles) {
    SCOPED_TRACE(file);
    const std::vector<std::uint8_t> block = RecordOf(file);
    ASSERT_FALSE(block.empty());

    const void* value = nullptr;
    std::size_t length = 0;
    ASSERT_TRUE(os::QueryVersionValue(block.data(), "\\VarFileInfo\\Translation", value, length));
    ASSERT_EQ(length, 4u);
    const auto* words = static_cast<const std::uint8_t*>(value);
    EXPECT_EQ(std::vector<std::uint8_t>(words, words + 4),
              (std::vector<std::uint8_t>{0x19, 0x04, 0xE3, 0x04}));

    ASSERT_TRUE(os::QueryVersionValue(block.data(), "\\", value, length));
    os::version_record::FixedVersionInfo fixed;
    ASSERT_TRUE(os::ReadFixedVersionInfo(value, length, fixed));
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
}

bool HasSection(const std::string& path, const std::string& name) {
  os::InputFile file(path);
  return os::FindElfSection(file, name).has_value();
}

// Otherwise the stripped files above would prove nothing.
TEST(ProgramVersionTest, StrippedFilesHaveLostTheirSymbols) {
  EXPECT_TRUE(HasSection(TESSAROLL_PROGRAM, ".symtab"));
  EXPECT_FALSE(HasSection(Variant("tessaroll_stripped"), ".symtab"));
  EXPECT_FALSE(HasSection(Variant("version_kept"), ".symtab"));
}

// ---------------------------------------------------------------------------
// Records that differ from the program's in one way each.

TEST(VersionRecordTest, EachRecordGivesItsTextsOrTheDefaults) {
  struct Row {
    const char* variant;
    // Nothing where the executable's own path is expected.
    std::optional<std::string> productName;
    std::string fileVersion;
    std::string legalCopyright;
    std::string companyName;
  };
  const Row rows[] = {
      {"version_full", "Variant Product", "2.3.4.5", "Variant Copyright", "Variant Maker"},
      {"version_none", std::nullopt, "1.0.0.0", "Brenmoor", ""},
      {"version_without_product_name", std::nullopt, "2.3.4.5", "Variant Copyright",
       "Variant Maker"},
      // A text found empty replaces the default all the same.
      {"version_empty_product_name", "", "2.3.4.5", "Brenmoor", ""},
      {"version_short_translation", std::nullopt, "1.0.0.0", "Brenmoor", ""},
      {"version_without_translation", std::nullopt, "1.0.0.0", "Brenmoor", ""},
      {"version_first_translation_without_table", std::nullopt, "1.0.0.0", "Brenmoor", ""},
      {"version_english_first", "English Product", "4.4.4.4", "English Copyright", "English Maker"},
      {"version_lower_case_table", std::nullopt, "1.0.0.0", "Brenmoor", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.variant);
    const std::string path = Variant(row.variant);
    ExpectTexts(ReadFrom(path), {row.productName.value_or(path), row.fileVersion,
                                 row.legalCopyright, row.companyName});
  }
}

TEST(VersionRecordTest, WithoutARecordTheTitleIsThePathAndTheDefaults) {
  const std::string path = Variant("version_none");
  EXPECT_EQ(os::VersionInfoSize(path), 0u);
  const VersionTexts texts = ReadFrom(path);
  EXPECT_EQ(WindowTitle(texts.productName, texts.fileVersion, texts.companyName),
            path + " v1.0.0.0 by  \xC2\xA9 2019");
}

TEST(VersionRecordTest, WithoutProductNameTheTitleBeginsWithThePath) {
  const std::string path = Variant("version_without_product_name");
  const VersionTexts texts = ReadFrom(path);
  EXPECT_EQ(WindowTitle(texts.productName, texts.fileVersion, texts.companyName),
            path + " v2.3.4.5 by Variant Maker \xC2\xA9 2019");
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
  const std::vector<std::uint8_t> block = RecordOf(Variant("version_full"));
  ASSERT_FALSE(block.empty());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    const void* value = nullptr;
    std::size_t length = 0;
    EXPECT_EQ(os::QueryVersionValue(block.data(), row.path, value, length), row.found);
  }
}

TEST(QueryVersionValueTest, ATextsLengthCountsItsTerminatingZero) {
  const std::vector<std::uint8_t> block = RecordOf(Variant("version_full"));
  ASSERT_FALSE(block.empty());
  const void* value = nullptr;
  std::size_t length = 0;
  ASSERT_TRUE(os::QueryVersionValue(block.data(), "\\StringFileInfo\\041904E3\\CompanyName", value,
                                    length));
  EXPECT_EQ(length, std::strlen("Variant Maker") + 1);
  EXPECT_STREQ(static_cast<const char*>(value), "Variant Maker");
  const auto* begin = static_cast<const std::uint8_t*>(value);
  EXPECT_GE(begin, block.data());
  EXPECT_LE(begin + length, block.data() + block.size());
}

TEST(QueryVersionValueTest, TheShortTranslationIsTwoBytesLong) {
  const std::vector<std::uint8_t> block = RecordOf(Variant("version_short_translation"));
  ASSERT_FALSE(block.empty());
  const void* value = nullptr;
  std::size_t length = 0;
  ASSERT_TRUE(os::QueryVersionValue(block.data(), "\\VarFileInfo\\Translation", value, length));
  EXPECT_EQ(length, 2u);
}

TEST(GetVersionInfoTest, RefusesABlockTooSmallForTheRecord) {
  const std::string path = Variant("version_full");
  const std::size_t size = os::VersionInfoSize(path);
  ASSERT_GT(size, 0u);
  std::vector<std::uint8_t> block(size);
  EXPECT_FALSE(os::GetVersionInfo(path, size - 1, block.data()));
  EXPECT_TRUE(os::GetVersionInfo(path, size, block.data()));
  EXPECT_FALSE(os::GetVersionInfo(Variant("version_none"), size, block.data()));
}

// ---------------------------------------------------------------------------
// Hostile files. Any path can be handed in; a file that lies about itself must
// give no record, never a crash or a read outside its bytes.

std::uint64_t Little(const std::vector<std::uint8_t>& bytes, std::size_t offset, int size) {
  std::uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i) {
    value = value << 8 | bytes.at(offset + static_cast<std::size_t>(i));
  }
  return value;
}

void PutLittle(std::vector<std::uint8_t>& bytes, std::size_t offset, int size,
               std::uint64_t value) {
  for (int i = 0; i < size; ++i) {
    bytes.at(offset + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

#define ELF_FIELD(Struct, member) offsetof(Struct, member), static_cast<int>(sizeof(Struct::member))

// A copy of one of our 64-bit little-endian executables, with the means to
// find and change its headers and its record.
class Executable {
 public:
  explicit Executable(const std::string& path) : bytes(ReadAll(path)) {}

  std::uint64_t Header(std::size_t offset, int size) const { return Little(bytes, offset, size); }
  void SetHeader(std::size_t offset, int size, std::uint64_t value) {
    PutLittle(bytes, offset, size, value);
  }
  std::size_t SectionHeader(std::uint64_t index) const {
    return static_cast<std::size_t>(Header(ELF_FIELD(Elf64_Ehdr, e_shoff)) +
                                    index * Header(ELF_FIELD(Elf64_Ehdr, e_shentsize)));
  }
  std::uint64_t Section(std::uint64_t index, std::size_t offset, int size) const {
    return Little(bytes, SectionHeader(index) + offset, size);
  }
  void SetSection(std::uint64_t index, std::size_t offset, int size, std::uint64_t value) {
    PutLittle(bytes, SectionHeader(index) + offset, size, value);
  }
  std::uint64_t NamesIndex() const { return Header(ELF_FIELD(Elf64_Ehdr, e_shstrndx)); }
  std::uint64_t RecordIndex() const {
    const std::uint64_t names = Section(NamesIndex(), ELF_FIELD(Elf64_Shdr, sh_offset));
    for (std::uint64_t i = 0; i < Header(ELF_FIELD(Elf64_Ehdr, e_shnum)); ++i) {
      const char* name = reinterpret_cast<const char*>(bytes.data()) + names +
                         Section(i, ELF_FIELD(Elf64_Shdr, sh_name));
      if (std::strcmp(name, os::version_record::kSectionName) == 0) {
        return i;
      }
    }
    ADD_FAILURE() << "no record";
    return 0;
  }
  std::size_t RecordOffset() const {
    return static_cast<std::size_t>(Section(RecordIndex(), ELF_FIELD(Elf64_Shdr, sh_offset)));
  }
  std::size_t RecordSize() const {
    return static_cast<std::size_t>(Section(RecordIndex(), ELF_FIELD(Elf64_Shdr, sh_size)));
  }
  // Where in the file the record's node with this key begins.
  std::size_t NodeOffset(const std::string& key) const {
    const std::string wanted = key + '\0';
    const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(RecordOffset());
    const auto end = begin + static_cast<std::ptrdiff_t>(RecordSize());
    const auto at = std::search(begin, end, wanted.begin(), wanted.end());
    EXPECT_NE(at, end) << key;
    return static_cast<std::size_t>(at - bytes.begin()) - os::version_record::kNodeHeaderSize;
  }
  void SetNode(const std::string& key, std::size_t field, int size, std::uint64_t value) {
    PutLittle(bytes, NodeOffset(key) + field, size, value);
  }

  std::vector<std::uint8_t> bytes;
};

std::vector<std::uint8_t> RandomBytes(std::uint32_t seed, std::size_t count) {
  std::mt19937 generator(seed);
  std::vector<std::uint8_t> bytes(count);
  for (std::uint8_t& byte : bytes) {
    byte = static_cast<std::uint8_t>(generator());
  }
  return bytes;
}

// An ELF identification of the given class and byte order, then random bytes.
std::vector<std::uint8_t> RandomElf(std::uint32_t seed, std::uint8_t elfClass,
                                    std::uint8_t byteOrder) {
  std::vector<std::uint8_t> bytes = RandomBytes(seed, 2048);
  std::memcpy(bytes.data(), ELFMAG, SELFMAG);
  bytes[EI_CLASS] = elfClass;
  bytes[EI_DATA] = byteOrder;
  return bytes;
}

using HostileFileTest = WindowTest;

void ExpectNoRecord(const std::string& path) {
  EXPECT_EQ(os::VersionInfoSize(path), 0u);
  std::vector<std::uint8_t> block(os::version_record::kMaxRecordSize);
  EXPECT_FALSE(os::GetVersionInfo(path, block.size(), block.data()));
  ExpectTexts(ReadFrom(path), DefaultsFor(path));
}

TEST_F(HostileFileTest, FilesThatLieAboutTheirSectionsHaveNoRecord) {
  using Change = std::function<void(Executable&)>;
  struct Row {
    const char* name;
    Change change;
  };
  constexpr std::uint64_t kHuge = ~std::uint64_t{0};
  const Row rows[] = {
      {"Empty", [](Executable& elf) { elf.bytes.clear(); }},
      {"CutInsideTheFileHeader", [](Executable& elf) { elf.bytes.resize(40); }},
      {"CutToHalf", [](Executable& elf) { elf.bytes.resize(elf.bytes.size() / 2); }},
      {"CutInsideTheRecord",
       [](Executable& elf) { elf.bytes.resize(elf.RecordOffset() + elf.RecordSize() / 2); }},
      {"LastByteMissing", [](Executable& elf) { elf.bytes.pop_back(); }},
      {"NotElf", [](Executable& elf) { elf.bytes[0] = 'M'; }},
      {"UnknownClass", [](Executable& elf) { elf.bytes[EI_CLASS] = 7; }},
      {"UnknownByteOrder", [](Executable& elf) { elf.bytes[EI_DATA] = 7; }},
      // Read big-endian, every offset and count turns into nonsense.
      {"ByteOrderFlipped", [](Executable& elf) { elf.bytes[EI_DATA] = ELFDATA2MSB; }},
      {"ClassFlipped", [](Executable& elf) { elf.bytes[EI_CLASS] = ELFCLASS32; }},
      {"SectionTableAtTheEnd",
       [](Executable& elf) { elf.SetHeader(ELF_FIELD(Elf64_Ehdr, e_shoff), elf.bytes.size()); }},
      {"SectionTableOffsetWrapsRound",
       [](Executable& elf) { elf.SetHeader(ELF_FIELD(Elf64_Ehdr, e_shoff), kHuge - 100); }},
      {"TooManySections",
       [](Executable& elf) { elf.SetHeader(ELF_FIELD(Elf64_Ehdr, e_shnum), 0xFFFF); }},
      {"NoSections", [](Executable& elf) { elf.SetHeader(ELF_FIELD(Elf64_Ehdr, e_shnum), 0); }},
      {"SectionEntriesTooSmall",
       [](Executable& elf) { elf.SetHeader(ELF_FIELD(Elf64_Ehdr, e_shentsize), 8); }},
      // Read at half the true size, every second entry is a true header.
      {"SectionEntriesHalfTheirSize",
       [](Executable& elf) {
         elf.SetHeader(ELF_FIELD(Elf64_Ehdr, e_shentsize), sizeof(Elf64_Shdr) / 2);
         elf.SetHeader(ELF_FIELD(Elf64_Ehdr, e_shnum),
                       2 * elf.Header(ELF_FIELD(Elf64_Ehdr, e_shnum)));
         elf.SetHeader(ELF_FIELD(Elf64_Ehdr, e_shstrndx), 2 * elf.NamesIndex());
       }},
      {"NamesIndexOutOfRange",
       [](Executable& elf) {
         elf.SetHeader(ELF_FIELD(Elf64_Ehdr, e_shstrndx),
                       elf.Header(ELF_FIELD(Elf64_Ehdr, e_shnum)));
       }},
      // The entry just past the table is a true copy of the names' header.
      {"NamesIndexJustPastTheTable",
       [](Executable& elf) {
         const std::size_t names = elf.SectionHeader(elf.NamesIndex());
         const std::uint64_t count = elf.Header(ELF_FIELD(Elf64_Ehdr, e_shnum));
         ASSERT_EQ(elf.SectionHeader(count), elf.bytes.size());
         elf.bytes.insert(elf.bytes.end(), elf.bytes.begin() + static_cast<std::ptrdiff_t>(names),
                          elf.bytes.begin() + static_cast<std::ptrdiff_t>(names) +
                              static_cast<std::ptrdiff_t>(sizeof(Elf64_Shdr)));
         elf.SetHeader(ELF_FIELD(Elf64_Ehdr, e_shstrndx), count);
       }},
      {"NamesPastTheEnd",
       [](Executable& elf) {
         elf.SetSection(elf.NamesIndex(), ELF_FIELD(Elf64_Shdr, sh_offset), elf.bytes.size());
       }},
      {"NamesLongerThanTheFile",
       [](Executable& elf) {
         elf.SetSection(elf.NamesIndex(), ELF_FIELD(Elf64_Shdr, sh_size), kHuge);
       }},
      {"NamesWithoutFileBytes",
       [](Executable& elf) {
         elf.SetSection(elf.NamesIndex(), ELF_FIELD(Elf64_Shdr, sh_type), SHT_NOBITS);
       }},
      {"RecordNameOutsideTheNames",
       [](Executable& elf) {
         elf.SetSection(elf.RecordIndex(), ELF_FIELD(Elf64_Shdr, sh_name), 0xFFFFFFFF);
       }},
      {"RecordNameCutByTheEndOfTheNames",
       [](Executable& elf) {
         elf.SetSection(elf.NamesIndex(), ELF_FIELD(Elf64_Shdr, sh_size),
                        elf.Section(elf.RecordIndex(), ELF_FIELD(Elf64_Shdr, sh_name)) + 5);
       }},
      {"RecordPastTheEnd",
       [](Executable& elf) {
         elf.SetSection(elf.RecordIndex(), ELF_FIELD(Elf64_Shdr, sh_offset), elf.bytes.size());
       }},
      {"RecordOffsetWrapsRound",
       [](Executable& elf) {
         elf.SetSection(elf.RecordIndex(), ELF_FIELD(Elf64_Shdr, sh_offset), kHuge - 4);
       }},
      {"RecordRunsPastTheEnd",
       [](Executable& elf) {
         elf.SetSection(elf.RecordIndex(), ELF_FIELD(Elf64_Shdr, sh_size), elf.bytes.size());
       }},
      {"RecordWithoutFileBytes",
       [](Executable& elf) {
         elf.SetSection(elf.RecordIndex(), ELF_FIELD(Elf64_Shdr, sh_type), SHT_NOBITS);
       }},
      {"RecordSmallerThanOneNode",
       [](Executable& elf) {
         elf.SetSection(elf.RecordIndex(), ELF_FIELD(Elf64_Shdr, sh_size), 11);
       }},
      {"RecordLargerThanARecordCanBe",
       [](Executable& elf) {
         elf.bytes.resize(elf.bytes.size() + os::version_record::kMaxRecordSize);
         elf.SetSection(elf.RecordIndex(), ELF_FIELD(Elf64_Shdr, sh_size),
                        os::version_record::kMaxRecordSize + 1);
       }},
  };
  const std::string original = Variant("version_full");
  ASSERT_GT(os::VersionInfoSize(original), 0u);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Executable elf(original);
    row.change(elf);
    const std::string path = InFolder(row.name);
    WriteAll(path, elf.bytes);
    ExpectNoRecord(path);
  }
}

TEST_F(HostileFileTest, RandomFilesHaveNoRecord) {
  const std::uint8_t classes[] = {ELFCLASS32, ELFCLASS64};
  const std::uint8_t orders[] = {ELFDATA2LSB, ELFDATA2MSB};
  std::uint32_t seed = 1;
  WriteAll(InFolder("random"), RandomBytes(seed, 4096));
  ExpectNoRecord(InFolder("random"));
  for (std::uint8_t elfClass : classes) {
    for (std::uint8_t order : orders) {
      for (int i = 0; i < 25; ++i) {
        SCOPED_TRACE(seed);
        const std::string path = InFolder("random_elf");
        WriteAll(path, RandomElf(++seed, elfClass, order));
        ExpectNoRecord(path);
      }
    }
  }
}

TEST_F(HostileFileTest, PathsThatAreNoFilesHaveNoRecord) {
  ASSERT_EQ(::mkfifo(InFolder("fifo").c_str(), 0600), 0);
  for (const std::string& path :
       {InFolder("missing"), InFolder(""), InFolder("fifo"), std::string()}) {
    SCOPED_TRACE(path);
    ExpectNoRecord(path);
  }
}

// Records whose nodes lie; what the program reads stops at the lie.
TEST_F(HostileFileTest, RecordsThatLieAboutTheirNodesKeepTheDefaults) {
  using Change = std::function<void(Executable&)>;
  struct Row {
    const char* name;
    Change change;
    std::optional<std::string> productName;  // nothing: the path
    std::string fileVersion;
    std::string legalCopyright;
    std::string companyName;
  };
  using namespace os::version_record;
  const Row rows[] = {
      {"RootLongerThanTheRecord",
       [](Executable& elf) {
         PutLittle(elf.bytes, elf.RecordOffset() + kNodeLengthOffset, 4, elf.RecordSize() + 1);
       },
       std::nullopt, "1.0.0.0", "Brenmoor", ""},
      {"TranslationLongerThanItsParent",
       [](Executable& elf) { elf.SetNode(kTranslationKey, kNodeLengthOffset, 4, 0xFFFF); },
       std::nullopt, "1.0.0.0", "Brenmoor", ""},
      {"TableLongerThanItsParent",
       [](Executable& elf) { elf.SetNode("041904E3", kNodeLengthOffset, 4, 0xFFFF); }, std::nullopt,
       "1.0.0.0", "Brenmoor", ""},
      // A length of zero would never move on to the next node.
      {"FirstStringShorterThanAHeader",
       [](Executable& elf) { elf.SetNode("ProductName", kNodeLengthOffset, 4, 0); }, std::nullopt,
       "1.0.0.0", "Brenmoor", ""},
      {"LastStringKeyLongerThanItsNode",
       [](Executable& elf) { elf.SetNode("CompanyName", kNodeKeyLengthOffset, 2, 0xFFFF); },
       "Variant Product", "2.3.4.5", "Variant Copyright", ""},
      {"LastStringValueLongerThanItsNode",
       [](Executable& elf) { elf.SetNode("CompanyName", kNodeValueLengthOffset, 4, 0xFFFF); },
       "Variant Product", "2.3.4.5", "Variant Copyright", ""},
      {"LastStringKeyWithoutZero",
       [](Executable& elf) {
         elf.bytes[elf.NodeOffset("CompanyName") + kNodeHeaderSize + 11] = 'X';
       },
       "Variant Product", "2.3.4.5", "Variant Copyright", ""},
      {"LastStringTextWithoutZero",
       [](Executable& elf) {
         const std::size_t node = elf.NodeOffset("CompanyName");
         elf.bytes[node + Little(elf.bytes, node + kNodeLengthOffset, 4) - 1] = 'X';
       },
       "Variant Product", "2.3.4.5", "Variant Copyright", ""},
      // Stored as bytes, the value need not end in a zero: it is read to its end.
      {"ProductNameStoredAsBytesWithoutZero",
       [](Executable& elf) {
         const std::size_t node = elf.NodeOffset("ProductName");
         elf.SetNode("ProductName", kNodeTypeOffset, 2, kBinaryValue);
         elf.bytes[node + Little(elf.bytes, node + kNodeLengthOffset, 4) - 1] = 'X';
       },
       "Variant ProductX", "2.3.4.5", "Variant Copyright", "Variant Maker"},
  };
  const std::string original = Variant("version_full");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Executable elf(original);
    row.change(elf);
    const std::string path = InFolder(row.name);
    WriteAll(path, elf.bytes);
    ExpectTexts(ReadFrom(path), {row.productName.value_or(path), row.fileVersion,
                                 row.legalCopyright, row.companyName});
  }
}

#undef ELF_FIELD

}  // namespace
