#include "scan/FolderWalk.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The full path as the listing gives it, and where its name starts.
struct Entry {
  std::string path;
  std::size_t name;
  bool folder;

  bool operator<(const Entry& other) const {
    return path.compare(name, std::string::npos, other.path, other.name, std::string::npos) < 0;
  }
};

std::string FolderError(const fs::path& folder, const std::error_code& error) {
  return "Cannot read the folder \"" + folder.native() + "\": " + error.message() + ".";
}

bool IsOnTheWayDown(const fs::path& folder, const std::vector<fs::path>& wayDown) {
  return std::any_of(wayDown.begin(), wayDown.end(), [&](const fs::path& above) {
    std::error_code error;
    return fs::equivalent(folder, above, error);
  });
}

// The folder's entries in byte order; links to folders left out.
std::vector<Entry> Listing(const fs::path& folder, std::error_code& error) {
  std::vector<Entry> entries;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    // The listing's own type where the file system gives one, so that most
    // entries cost no call of their own.
    std::error_code typeError;
    const bool link = it->is_symlink(typeError);
    const bool folderType = it->is_directory(typeError);
    if (link && folderType) {
      continue;
    }
    // The listing joins the folder and the name; a name holds no slash.
    const std::string& path = it->path().native();
    entries.push_back({path, path.rfind('/') + 1, folderType && !link});
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

void Walk(const fs::path& folder, std::vector<fs::path>& wayDown,
          const std::function<void(std::vector<WalkEntry>)>& give) {
  std::error_code error;
  const std::vector<Entry> entries = Listing(folder, error);
  if (error) {
    give({{folder.native(), FolderError(folder, error)}});
    return;
  }
  if (IsOnTheWayDown(folder, wayDown)) {
    return;
  }
  wayDown.push_back(folder);
  std::vector<WalkEntry> run;
  for (const Entry& entry : entries) {
    if (!entry.folder) {
      run.push_back({entry.path, std::string()});
      continue;
    }
    if (!run.empty()) {
      give(std::move(run));
      run.clear();
    }
    Walk(fs::path(entry.path), wayDown, give);
  }
  if (!run.empty()) {
    give(std::move(run));
  }
  wayDown.pop_back();
}

}  // namespace

void WalkFolder(const std::string& root, const std::function<void(std::vector<WalkEntry>)>& give) {
  std::vector<fs::path> wayDown;
  Walk(fs::path(root), wayDown, give);
}
