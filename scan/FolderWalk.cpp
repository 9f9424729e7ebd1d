#include "scan/FolderWalk.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

struct Entry {
  std::string name;
  bool folder;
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
    entries.push_back({it->path().filename().native(), folderType && !link});
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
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
    fs::path path = folder / entry.name;
    if (!entry.folder) {
      run.push_back({path.native(), std::string()});
      continue;
    }
    if (!run.empty()) {
      give(std::move(run));
      run.clear();
    }
    Walk(path, wayDown, give);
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
