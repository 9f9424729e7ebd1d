#include "version/VersionTitle.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <system_error>

namespace {

constexpr char kDefaultFileVersion[] = "1.0.0.0";
constexpr char kDefaultLegalCopyright[] = "Brenmoor";
constexpr char kDefaultCompanyName[] = "";
constexpr char kCopyrightSign[] = "\xC2\xA9";  // U+00A9 in UTF-8
constexpr char kCopyrightYear[] = "2019";

// The string table named by the record's first translation; the others are
// never looked at. False when there is no whole first pair.
bool FirstStringTable(const void* block, std::string& table) {
  const void* value = nullptr;
  std::size_t length = 0;
  if (!version_record::QueryVersionValue(block, "\\VarFileInfo\\Translation", value, length) ||
      length < 4) {
    return false;
  }
  const auto* words = static_cast<const std::uint8_t*>(value);
  table = StringTableName(static_cast<std::uint16_t>(version_record::Little(words, 2)),
                          static_cast<std::uint16_t>(version_record::Little(words + 2, 2)));
  return true;
}

// Sets `text` to the text at `path` when the record has one there. A text runs
// to its terminating zero, but never past the value's end: a value that is
// not stored as a text need not have a zero.
void QueryText(const void* block, const std::string& path, std::string& text) {
  const void* value = nullptr;
  std::size_t length = 0;
  if (!version_record::QueryVersionValue(block, path, value, length)) {
    return;
  }
  const auto* characters = static_cast<const char*>(value);
  text.assign(characters, strnlen(characters, length));
}

}  // namespace

void ReadVersionInfo(std::string& productName, std::string& fileVersion,
                     std::string& legalCopyright, std::string& companyName) noexcept {
  std::string executablePath;
  try {
    std::error_code error;
    executablePath = std::filesystem::read_symlink("/proc/self/exe", error).native();
  } catch (...) {
    // Out of memory already: the path stays empty like one that cannot be had.
  }
  ReadVersionInfoFrom(version_record::OwnRecord(), executablePath, productName, fileVersion,
                      legalCopyright, companyName);
}

void ReadVersionInfoFrom(version_record::RecordBytes record, const std::string& executablePath,
                         std::string& productName, std::string& fileVersion,
                         std::string& legalCopyright, std::string& companyName) noexcept {
  try {
    productName = executablePath;
    fileVersion = kDefaultFileVersion;
    legalCopyright = kDefaultLegalCopyright;
    companyName = kDefaultCompanyName;

    const std::size_t size = version_record::VersionInfoSize(record);
    if (size == 0) {
      return;
    }
    const std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[size]);
    if (!block) {
      return;
    }
    if (!version_record::GetVersionInfo(record, size, block.get())) {
      return;
    }
    std::string table;
    if (!FirstStringTable(block.get(), table)) {
      return;
    }
    const std::string tablePath = "\\StringFileInfo\\" + table;
    QueryText(block.get(), tablePath + "\\ProductName", productName);
    QueryText(block.get(), tablePath + "\\FileVersion", fileVersion);
    QueryText(block.get(), tablePath + "\\LegalCopyright", legalCopyright);
    QueryText(block.get(), tablePath + "\\CompanyName", companyName);
  } catch (...) {
    // Only memory can run out here; what was read so far stands.
  }
}

std::string StringTableName(std::uint16_t language, std::uint16_t codePage) {
  char name[9];
  std::snprintf(name, sizeof name, "%04X%04X", static_cast<unsigned>(language),
                static_cast<unsigned>(codePage));
  return name;
}

std::string WindowTitle(const std::string& productName, const std::string& fileVersion,
                        const std::string& companyName) {
  return productName + " v" + fileVersion + " by " + companyName + " " + kCopyrightSign + " " +
         kCopyrightYear;
}
