#include "app/VersionTitle.h"

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <system_error>

#include "os/VersionInfo.h"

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
  if (!os::QueryVersionValue(block, "\\VarFileInfo\\Translation", value, length) || length < 4) {
    return false;
  }
  const auto* words = static_cast<const std::uint8_t*>(value);
  const auto language = static_cast<std::uint16_t>(words[0] | words[1] << 8);
  const auto codePage = static_cast<std::uint16_t>(words[2] | words[3] << 8);
  table = StringTableName(language, codePage);
  return true;
}

// Sets `text` to the text at `path` when the record has one there. A text runs
// to its terminating zero, but never past the value's end: a value that is
// not stored as a text need not have a zero.
void QueryText(const void* block, const std::string& path, std::string& text) {
  const void* value = nullptr;
  std::size_t length = 0;
  if (!os::QueryVersionValue(block, path, value, length)) {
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
  ReadVersionInfoFrom(executablePath, productName, fileVersion, legalCopyright, companyName);
}

void ReadVersionInfoFrom(const std::string& executablePath, std::string& productName,
                         std::string& fileVersion, std::string& legalCopyright,
                         std::string& companyName) noexcept {
  try {
    productName = executablePath;
    fileVersion = kDefaultFileVersion;
    legalCopyright = kDefaultLegalCopyright;
    companyName = kDefaultCompanyName;

    const std::size_t size = os::VersionInfoSize(executablePath);
    if (size == 0) {
      return;
    }
    const std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[size]);
    if (!block) {
      return;
    }
    if (!os::GetVersionInfo(executablePath, size, block.get())) {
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
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const std::uint32_t number = static_cast<std::uint32_t>(language) << 16 | codePage;
  std::string name(8, '0');
  for (int i = 0; i < 8; ++i) {
    name[static_cast<std::size_t>(7 - i)] = kDigits[(number >> (4 * i)) & 0xF];
  }
  return name;
}

std::string WindowTitle(const std::string& productName, const std::string& fileVersion,
                        const std::string& companyName) {
  return productName + " v" + fileVersion + " by " + companyName + " " + kCopyrightSign + " " +
         kCopyrightYear;
}
