#include "version/VersionRecord.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace version {

// Defined by the source that the build writes into each program that has a
// record. Weak, so that a program without one links and finds it null.
extern const VersionRecord ownVersionRecord __attribute__((weak, visibility("hidden")));

namespace {

// The next key of a path, skipping the backslashes before it; empty at the end.
std::string_view NextKey(std::string_view& path) {
  const std::size_t start = path.find_first_not_of('\\');
  if (start == std::string_view::npos) {
    path = std::string_view();
    return path;
  }
  path.remove_prefix(start);
  const std::size_t stop = std::min(path.find('\\'), path.size());
  const std::string_view key = path.substr(0, stop);
  path.remove_prefix(stop);
  return key;
}

bool Found(const void* at, std::size_t size, const void*& value, std::size_t& length) {
  value = at;
  length = size;
  return true;
}

bool FindString(const StringTable& table, std::string_view key, const void*& value,
                std::size_t& length) {
  for (const VersionString& entry : table.strings) {
    if (key == entry.key) {
      return Found(entry.text, std::strlen(entry.text) + 1, value, length);
    }
  }
  return false;
}

}  // namespace

const VersionRecord* OwnRecord() noexcept {
  return &ownVersionRecord;
}

bool QueryVersionValue(const VersionRecord& record, const std::string& path, const void*& value,
                       std::size_t& length) noexcept {
  std::string_view rest = path;
  const std::string_view folder = NextKey(rest);
  if (folder.empty()) {
    return Found(&record.fixed, sizeof record.fixed, value, length);
  }
  const std::string_view name = NextKey(rest);
  const std::string_view key = NextKey(rest);
  if (!NextKey(rest).empty()) {
    return false;
  }
  if (folder == "VarFileInfo" && record.hasTranslation) {
    if (name.empty()) {
      return Found(nullptr, 0, value, length);
    }
    if (name == "Translation" && key.empty()) {
      return Found(record.translation.items, record.translation.size * 2, value, length);
    }
    return false;
  }
  if (folder != "StringFileInfo") {
    return false;
  }
  if (name.empty()) {
    return Found(nullptr, 0, value, length);
  }
  for (const StringTable& table : record.tables) {
    if (name == table.name) {
      return key.empty() ? Found(nullptr, 0, value, length) : FindString(table, key, value, length);
    }
  }
  return false;
}

}  // namespace version
