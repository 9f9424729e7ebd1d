#include "version/VersionTitle.h"

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace version {

namespace {

constexpr char kDefaultFileVersion[] = "1.0.0.0";
constexpr char kDefaultLegalCopyright[] = "Brenmoor";
constexpr char kDefaultCompanyName[] = "";
constexpr char kCopyrightSign[] = "\xC2\xA9";  // U+00A9 in UTF-8
constexpr char kCopyrightYear[] = "2019";

// The string table named by the record's first translation; the others are
// never looked at. False when there is no whole first pair.
bool FirstStringTable(const version::VersionRecord& record, std::string& table) {
  const void* value = nullptr;
  std::size_t length = 0;
  if (!version::QueryVersionValue(record, "\\VarFileInfo\\Translation", value, length) ||
      length < 4) {
    return false;
  }
  const auto* words = static_cast<const std::uint16_t*>(value);
  table = StringTableName(words[0], words[1]);
  return true;
}

// Sets `text` to the text at `path` when the record has one there. The length
// of the value is not needed: a text runs to its terminating zero.
void QueryText(const version::VersionRecord& record, const std::string& path, std::string& text) {
  const void* value = nullptr;
  std::size_t length = 0;
  if (version::QueryVersionValue(record, path, value, length) && value != nullptr) {
    text = static_cast<const char*>(value);
  }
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
  ReadVersionInfoFrom(version::OwnRecord(), executablePath, productName, fileVersion,
                      legalCopyright, companyName);
}

void ReadVersionInfoFrom(const version::VersionRecord* record, const std::string& executablePath,
                         std::string& productName, std::string& fileVersion,
                         std::string& legalCopyright, std::string& companyName) noexcept {
  try {
    productName = executablePath;
    fileVersion = kDefaultFileVersion;
    legalCopyright = kDefaultLegalCopyright;
    companyName = kDefaultCompanyName;

    // The record is constant data of the program, read in place: there is no
    // block to size, allocate and copy it into first.
    if (record == nullptr) {
      return;
    }
    std::string table;
    if (!FirstStringTable(*record, table)) {
      return;
    }
    const std::string tablePath = "\\StringFileInfo\\" + table;
    QueryText(*record, tablePath + "\\ProductName", productName);
    QueryText(*record, tablePath + "\\FileVersion", fileVersion);
    QueryText(*record, tablePath + "\\LegalCopyright", legalCopyright);
    QueryText(*record, tablePath + "\\CompanyName", companyName);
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

}  // namespace version
