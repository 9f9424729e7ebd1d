#include "scan/FolderWalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace {

// The full path as the listing gives it, and where its name starts.
struct Entry {
  std::string path;
  std::size_t name;
  bool folder;
};

// In the byte order of the names. The names are sorted as views, and the
// entries moved once into place, rather than strings swapped at every step.
std::vector<Entry> Sorted(std::vector<Entry> entries) {
  std::vector<std::pair<std::string_view, std::size_t>> order;
  order.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    order.emplace_back(std::string_view(entries[i].path).substr(entries[i].name), i);
  }
  std::sort(order.begin(), order.end());
  std::vector<Entry> sorted;
  sorted.reserve(entries.size());
  for (const auto& [name, index] : order) {
    sorted.push_back(std::move(entries[index]));
  }
  return sorted;
}

std::string FolderError(const std::string& folder, int error) {
  return "Cannot read the folder \"" + folder +
         "\": " + std::error_code(error, std::generic_category()).message() + ".";
}

bool IsOnTheWayDown(const std::string& folder, const std::vector<std::string>& wayDown) {
  return std::any_of(wayDown.begin(), wayDown.end(), [&](const std::string& above) {
    std::error_code error;
    return fs::equivalent(folder, above, error);
  });
}

bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Whether the entry is a symbolic link and whether it leads to a folder: the
// listing's own type where the file system gives one, so that most entries
// cost no call of their own.
void EntryType(int folderFd, const dirent& entry, bool& link, bool& folder) {
  link = entry.d_type == DT_LNK;
  folder = entry.d_type == DT_DIR;
  if (entry.d_type != DT_UNKNOWN && !link) {
    return;
  }
  struct stat info {};
  if (entry.d_type == DT_UNKNOWN) {
    if (::fstatat(folderFd, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      return;
    }
    link = S_ISLNK(info.st_mode);
    folder = S_ISDIR(info.st_mode);
    if (!link) {
      return;
    }
  }
  folder = ::fstatat(folderFd, entry.d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
}

// The folder's entries in byte order; links to folders left out. Listed with
// readdir rather than std::filesystem's iterator: that one builds a path and
// splits it into components for every entry, which made the listing of a
// large folder take three times as long as the reading of it, on the one
// thread that feeds all the others.
std::vector<Entry> Listing(const std::string& folder, int& error) {
  std::vector<Entry> entries;
  DIR* const dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    error = errno;
    return entries;
  }
  // The listing joins the folder and the name as a path does: one slash
  // between them unless the folder already ends in one.
  const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + '/';
  for (;;) {
    errno = 0;
    const dirent* const entry = ::readdir(dir);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    if (IsDotOrDotDot(entry->d_name)) {
      continue;
    }
    bool link = false;
    bool folderType = false;
    EntryType(::dirfd(dir), *entry, link, folderType);
    if (link && folderType) {
      continue;
    }
    // Made at its full size at once: one allocation for each entry.
    const std::size_t nameLength = std::strlen(entry->d_name);
    std::string path;
    path.reserve(prefix.size() + nameLength);
    path.append(prefix).append(entry->d_name, nameLength);
    entries.push_back({std::move(path), prefix.size(), folderType && !link});
  }
  ::closedir(dir);
  return Sorted(std::move(entries));
}

void Walk(const std::string& folder, std::vector<std::string>& wayDown,
          const std::function<void(std::vector<WalkEntry>)>& give) {
  int error = 0;
  std::vector<Entry> entries = Listing(folder, error);
  if (error != 0) {
    give({{folder, FolderError(folder, error)}});
    return;
  }
  if (IsOnTheWayDown(folder, wayDown)) {
    return;
  }
  wayDown.push_back(folder);
  std::vector<WalkEntry> run;
  run.reserve(entries.size());
  for (Entry& entry : entries) {
    if (!entry.folder) {
      run.push_back({std::move(entry.path), std::string()});
      continue;
    }
    if (!run.empty()) {
      give(std::move(run));
      run.clear();
    }
    Walk(entry.path, wayDown, give);
  }
  if (!run.empty()) {
    give(std::move(run));
  }
  wayDown.pop_back();
}

}  // namespace

void WalkFolder(const std::string& root, const std::function<void(std::vector<WalkEntry>)>& give) {
  std::vector<std::string> wayDown;
  Walk(root, wayDown, give);
}
