#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace os {

// True when the path names a folder, following symbolic links.
bool IsFolder(const std::string& path);

// True when something stands at the path, following symbolic links.
bool Exists(const std::string& path);

// Walks a folder and the folders below it, depth first, each folder's entries
// in the byte order of their names, so that two walks of the same tree agree.
// It gives every entry that is not a folder. A symbolic link that leads to a
// folder is passed over, never followed, so a link loop cannot trap the walk;
// other links are given as they are. A folder reached a second time below
// itself (a bind mount) is not entered again. Only the names of the folders
// on the way down are held, never the whole tree.
class TreeWalk {
 public:
  struct Item {
    std::string path;
    // Not empty when `path` is a folder that could not be read: a sentence
    // that names it. The walk goes on with the rest.
    std::string error;
  };

  explicit TreeWalk(const std::string& root);

  // The next entry; false once the walk is over.
  bool Next(Item& item);

 private:
  struct Entry {
    std::string name;
    bool folder;
  };
  struct Level {
    std::string path;
    std::uint64_t device;
    std::uint64_t inode;
    std::vector<Entry> entries;
    std::size_t next = 0;
  };

  // Reads the folder's entries onto the stack, or describes why it could not.
  std::string Enter(const std::string& path);
  bool IsOnTheWayDown(std::uint64_t device, std::uint64_t inode) const;

  std::vector<Level> levels_;
  std::string pending_error_;
  std::string pending_error_path_;
};

}  // namespace os
