#pragma once

#include <functional>
#include <string>
#include <vector>

namespace scan {

// One entry of a walk: a file, or a folder that could not be read.
struct WalkEntry {
  std::string path;
  // Not empty when `path` is a folder that could not be read: a sentence that
  // names it. The walk goes on with the rest.
  std::string error;
  // The folder's listing says it is a regular file, not a link to one.
  bool regular = false;
};

// What a walk may pass over or go into besides a plain tree.
struct WalkRules {
  // Levels of folders walked below the root, its own files the first; -1
  // for all, 0 for none.
  int maxDepth = -1;
  // Links to folders are walked into as folders; a loop is still caught.
  bool followLinks = false;
  // Shell patterns (fnmatch) of the names of files and folders below the
  // root that are passed over, a folder with all below it.
  std::vector<std::string> excludes;
};

// Walks a folder and the folders below it, depth first, each folder's entries
// in the byte order of their names, so that two walks of the same tree agree.
// It gives every entry that is not a folder, a folder's files in runs: each
// run the files that stand between two of its folders, so that a caller can
// hand them on together, and whether more of the tree follows it in the walk
// (a folder, or files after one), so that a caller can tell a tree from one
// folder. A symbolic link that leads to a folder is passed over, never
// followed, so a link loop cannot trap the walk; other links are given as
// they are. A folder reached a second time below itself (a bind mount) is not
// entered again. Only the listings of the folders on the way down are held,
// and a few hundred entries of the next folders, listed ahead on a thread of
// the walk's own; never the whole tree.
void WalkFolder(const std::string& root,
                const std::function<void(std::vector<WalkEntry>, bool more)>& give);
// The same within `rules`.
void WalkFolder(const std::string& root, const WalkRules& rules,
                const std::function<void(std::vector<WalkEntry>, bool more)>& give);

}  // namespace scan
