/*
 * Lists a folder tree step by step from an explicit stack of levels instead of by recursion. Enter
 * reads one folder completely, sorts its entries and pushes them as a Level; Next takes the
 * following entry from the top level, returns it if it is no folder, enters it if it is one, and
 * pops levels that are used up. The directory stream is closed before Enter returns, so depth
 * costs memory but no open descriptors. Errors travel as sentences, an empty one meaning that
 * there was none.
 */
#include "os/TreeWalk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace os {

namespace {

// Adds no second slash when the folder ends in one: "/" and "etc" give "/etc".
std::string Join(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') {
    return folder + name;
  }
  return folder + "/" + name;
}

std::string FolderError(const std::string& path, int error) {
  return "Cannot read the folder \"" + path + "\": " + std::strerror(error) + ".";
}

// Whether an entry is a folder in its own right; a link to a folder is not.
// The type from the folder listing saves a call where the file system gives
// one.
bool IsRealFolder(const std::string& path, unsigned char type) {
  if (type == DT_DIR) {
    return true;
  }
  if (type != DT_UNKNOWN) {
    return false;
  }
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Links are followed to files but never into folders.
bool IsLinkToFolder(const std::string& path, unsigned char type) {
  if (type != DT_LNK && type != DT_UNKNOWN) {
    return false;
  }
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
    return false;
  }
  return IsFolder(path);
}

}  // namespace

bool IsFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool Exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

TreeWalk::TreeWalk(const std::string& root) {
  const std::string error = Enter(root);
  if (!error.empty()) {
    pending_error_ = error;
    pending_error_path_ = root;
  }
}

// Compares device and inode, since the same folder can appear under different paths.
bool TreeWalk::IsOnTheWayDown(std::uint64_t device, std::uint64_t inode) const {
  return std::any_of(levels_.begin(), levels_.end(), [&](const Level& level) {
    return level.device == device && level.inode == inode;
  });
}

std::string TreeWalk::Enter(const std::string& path) {
  DIR* folder = ::opendir(path.c_str());
  if (folder == nullptr) {
    return FolderError(path, errno);
  }
  struct stat info {};
  if (::fstat(::dirfd(folder), &info) != 0) {
    const int error = errno;
    ::closedir(folder);
    return FolderError(path, error);
  }
  const auto device = static_cast<std::uint64_t>(info.st_dev);
  const auto inode = static_cast<std::uint64_t>(info.st_ino);
  if (IsOnTheWayDown(device, inode)) {
    ::closedir(folder);
    return std::string();
  }
  Level level{path, device, inode, {}, 0};
  for (;;) {
    // readdir returns null both at the end and on failure, and only errno tells them apart. It is
    // cleared on each turn because the lstat calls below may have set it.
    errno = 0;
    const dirent* entry = ::readdir(folder);
    if (entry == nullptr) {
      break;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == "..") {
      continue;
    }
    const std::string full = Join(path, name);
    if (IsLinkToFolder(full, entry->d_type)) {
      continue;
    }
    level.entries.push_back({name, IsRealFolder(full, entry->d_type)});
  }
  const int error = errno;
  ::closedir(folder);
  if (error != 0) {
    return FolderError(path, error);
  }
  std::sort(level.entries.begin(), level.entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  // Pushed only once fully read, so a folder that fails midway gives its error and none of its
  // entries.
  levels_.push_back(std::move(level));
  return std::string();
}

bool TreeWalk::Next(Item& item) {
  // The constructor cannot return its error, so the first call hands it out; no level was pushed
  // then, and the next call ends the walk.
  if (!pending_error_.empty()) {
    item = {pending_error_path_, pending_error_};
    pending_error_.clear();
    return true;
  }
  while (!levels_.empty()) {
    Level& level = levels_.back();
    if (level.next == level.entries.size()) {
      levels_.pop_back();
      continue;
    }
    // The position moves on before the entry is entered, so that the walk resumes at the next
    // sibling once the child's level is popped.
    const Entry& entry = level.entries[level.next++];
    std::string path = Join(level.path, entry.name);
    if (!entry.folder) {
      item = {std::move(path), std::string()};
      return true;
    }
    // Entering pushes a level, which may move `level`: nothing of it is
    // used after this.
    const std::string error = Enter(path);
    if (!error.empty()) {
      item = {std::move(path), error};
      return true;
    }
  }
  return false;
}

}  // namespace os
