#include "scan/FolderWalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

namespace scan {

namespace {

// The full path as the listing gives it, and where its name starts.
struct Entry {
  std::string path;
  std::size_t name;
  bool folder;
  bool regular;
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

// A folder as the file system knows it, whatever path leads to it.
struct FolderId {
  dev_t device = 0;
  ino_t inode = 0;
  bool known = false;

  bool operator<(const FolderId& other) const {
    return device != other.device ? device < other.device : inode < other.inode;
  }
};

// A folder held open, and the length of the part of the paths below it that
// leads to it, so that each folder is opened from one a few levels up: opened
// by its whole path, each folder of a tree thousands of folders deep costs the
// system a look-up of each folder above it.
struct Anchor {
  int fd = AT_FDCWD;
  std::size_t length = 0;
};

// A new anchor every this many folders down.
constexpr std::size_t kAnchorEvery = 32;

bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Whether the entry is a symbolic link and whether it leads to a folder: the
// listing's own type where the file system gives one, so that most entries
// cost no call of their own.
void EntryType(int folderFd, const dirent& entry, bool& link, bool& folder, bool& regular) {
  link = entry.d_type == DT_LNK;
  folder = entry.d_type == DT_DIR;
  regular = entry.d_type == DT_REG;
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
    regular = S_ISREG(info.st_mode);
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
// `id`: the folder's own, from the folder opened for the listing, so that
// telling whether it lies on the way down costs no look-up of its path.
// `from`: a folder above, held open, that `folder` is opened from. `kept`,
// when given: the folder itself held open for the folders below, or -1.
// `followLinks`: a link to a folder is listed as a folder, else left out.
std::vector<Entry> Listing(const Anchor& from, const std::string& folder, bool followLinks,
                           int& error, FolderId& id, int* kept = nullptr) {
  std::vector<Entry> entries;
  const int fd = ::openat(from.fd, folder.c_str() + from.length,
                          O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  DIR* const dir = fd < 0 ? nullptr : ::fdopendir(fd);
  if (dir == nullptr) {
    error = errno;
    if (fd >= 0) {
      ::close(fd);
    }
    return entries;
  }
  if (kept != nullptr) {
    // Without a descriptor to spare the folders below are opened from
    // further up, which only costs the system a longer look-up.
    *kept = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  }
  struct stat info {};
  id.known = ::fstat(::dirfd(dir), &info) == 0;
  id.device = info.st_dev;
  id.inode = info.st_ino;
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
    bool regular = false;
    EntryType(::dirfd(dir), *entry, link, folderType, regular);
    if (link && folderType && !followLinks) {
      continue;
    }
    // Made at its full size at once: one allocation for each entry.
    const std::size_t nameLength = std::strlen(entry->d_name);
    std::string path;
    path.reserve(prefix.size() + nameLength);
    path.append(prefix).append(entry->d_name, nameLength);
    entries.push_back(
        {std::move(path), prefix.size(), folderType && (!link || followLinks), regular});
  }
  ::closedir(dir);
  return Sorted(std::move(entries));
}

// The most entries of folders listed ahead and not yet taken (one listing
// more may be in hand): enough for the next few of many small folders, and
// little memory next to the results the scanning threads hold.
constexpr std::size_t kEntriesAhead = 512;

// Lists folders ahead of the walk on a thread of its own. The walk is one
// thread that every scanning thread waits on, and while it shares the cores
// with them its listings take it two to three times as long as alone; with
// the listings made ahead it has only to hand their files on. The walk still
// decides every step itself, in its own order: a folder is listed ahead only
// once the walk has found it, and one the walk comes to before its listing
// is done is listed on the walk's thread as before.
class ListingsAhead {
 public:
  explicit ListingsAhead(bool followLinks) : followLinks_(followLinks) {}
  ~ListingsAhead() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wanted_.notify_all();
    if (thread_.joinable()) {
      thread_.join();
    }
  }
  ListingsAhead(const ListingsAhead&) = delete;
  ListingsAhead& operator=(const ListingsAhead&) = delete;

  // Folders the walk is to enter, in its order, before any asked for earlier:
  // depth first, the order of a walk.
  void Ask(std::vector<std::string> folders) {
    if (folders.empty()) {
      return;
    }
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!Started()) {
        return;
      }
      asked_.insert(asked_.begin(), std::make_move_iterator(folders.begin()),
                    std::make_move_iterator(folders.end()));
    }
    wanted_.notify_one();
  }

  // The folder's listing: the one made ahead, or else made now.
  // `from` and `kept` as for Listing; `kept` only for a listing made here.
  std::vector<Entry> Take(const Anchor& from, const std::string& folder, int& error, FolderId& id,
                          int* kept) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      const auto listed = listed_.find(folder);
      if (listed != listed_.end()) {
        if (!listed->second.done) {
          // Still being listed over there: that thread shares the cores with
          // every scanning thread and can be held up for milliseconds, while
          // a listing takes a tenth of one. So it is listed here as well, and
          // the other listing is dropped when it is done.
          listed->second.dropped = true;
          lock.unlock();
          return Listing(from, folder, followLinks_, error, id, kept);
        }
        std::vector<Entry> entries = std::move(listed->second.entries);
        const bool made = listed->second.made;
        error = listed->second.error;
        id = listed->second.id;
        held_ -= entries.size();
        listed_.erase(listed);
        lock.unlock();
        wanted_.notify_one();
        if (made) {
          return entries;
        }
        return Listing(from, folder, followLinks_, error, id, kept);
      }
      const auto asked = std::find(asked_.begin(), asked_.end(), folder);
      if (asked != asked_.end()) {
        asked_.erase(asked);
      }
    }
    return Listing(from, folder, followLinks_, error, id, kept);
  }

 private:
  struct Listed {
    std::vector<Entry> entries;
    int error = 0;
    FolderId id;
    bool made = false;
    bool done = false;
    // The walk came to the folder first and listed it itself.
    bool dropped = false;
  };

  // The thread is started for the first folder found below the root, so that
  // a walk of one folder costs no thread; without one the walk lists every
  // folder itself. The lock is held.
  bool Started() {
    if (!thread_.joinable() && !failed_) {
      try {
        thread_ = std::thread([this] { Loop(); });
      } catch (const std::system_error&) {
        failed_ = true;
      }
    }
    return thread_.joinable();
  }

  void Loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wanted_.wait(lock,
                   [this] { return stopping_ || (!asked_.empty() && held_ < kEntriesAhead); });
      if (stopping_) {
        return;
      }
      const std::string folder = std::move(asked_.front());
      asked_.pop_front();
      Listed* place = nullptr;
      try {
        place = &listed_[folder];
      } catch (const std::exception&) {
        // Not in hand, so the walk lists it itself.
        continue;
      }
      Listed& listed = *place;
      lock.unlock();
      int error = 0;
      FolderId id;
      std::vector<Entry> entries;
      bool made = true;
      try {
        entries = Listing(Anchor(), folder, followLinks_, error, id);
      } catch (const std::exception&) {
        // Out of memory here: the walk lists the folder itself, where such
        // a failure ends the scan as it always has.
        made = false;
      }
      lock.lock();
      // The walk removes a listing only once it is done, so `listed` is
      // still this folder's.
      if (listed.dropped) {
        listed_.erase(folder);
        continue;
      }
      held_ += entries.size();
      listed.entries = std::move(entries);
      listed.error = error;
      listed.id = id;
      listed.made = made;
      listed.done = true;
    }
  }

  const bool followLinks_;
  std::mutex mutex_;
  std::condition_variable wanted_;
  std::deque<std::string> asked_;
  // Being listed or listed, and not yet taken.
  std::map<std::string, Listed> listed_;
  std::size_t held_ = 0;
  bool stopping_ = false;
  bool failed_ = false;
  std::thread thread_;
};

// Closes a folder held open.
class Closer {
 public:
  explicit Closer(int fd) : fd_(fd) {}
  ~Closer() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  Closer(const Closer&) = delete;
  Closer& operator=(const Closer&) = delete;

 private:
  int fd_;
};

bool Excluded(const Entry& entry, const WalkRules& rules) {
  const char* const name = entry.path.c_str() + entry.name;
  return std::any_of(rules.excludes.begin(), rules.excludes.end(), [name](const std::string& glob) {
    return ::fnmatch(glob.c_str(), name, 0) == 0;
  });
}

// Whether the walk goes into a folder `depth` levels below the root (the
// root's own folders are at 1): its files would stand a level deeper.
bool Within(const WalkRules& rules, std::size_t depth) {
  return rules.maxDepth < 0 || depth < static_cast<std::size_t>(rules.maxDepth);
}

// `after`: entries of the folders above follow this one in the walk.
// `wayDown`: the folders above, as the file system knows them, so that a
// folder is told from each of them in one look-up rather than a comparison
// with each, which over a tree thousands of folders deep had made the walk
// take a time that grew with the cube of the depth.
// `depth`: how many folders down from the root; `from`: the nearest anchor
// above.
void Walk(const std::string& folder, std::size_t depth, const WalkRules& rules, Anchor from,
          std::set<FolderId>& wayDown, ListingsAhead& ahead, bool after,
          const std::function<void(std::vector<WalkEntry>, bool)>& give) {
  int error = 0;
  FolderId id;
  int kept = -1;
  std::vector<Entry> entries =
      ahead.Take(from, folder, error, id, depth > 0 && depth % kAnchorEvery == 0 ? &kept : nullptr);
  const Closer closer(kept);
  if (kept >= 0) {
    from.fd = kept;
    from.length = folder.empty() || folder.back() == '/' ? folder.size() : folder.size() + 1;
  }
  if (error != 0) {
    give({{folder, FolderError(folder, error)}}, after);
    return;
  }
  if (id.known && !wayDown.insert(id).second) {
    return;
  }
  if (!rules.excludes.empty()) {
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&rules](const Entry& entry) { return Excluded(entry, rules); }),
                  entries.end());
  }
  if (!Within(rules, depth + 1)) {
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [](const Entry& entry) { return entry.folder; }),
                  entries.end());
  }
  // Listed ahead by their whole paths, so only near the top, where a tree of
  // many small folders has most of them.
  std::vector<std::string> below;
  for (const Entry& entry : entries) {
    if (entry.folder && depth + 1 < kAnchorEvery) {
      below.push_back(entry.path);
    }
  }
  ahead.Ask(std::move(below));
  std::vector<WalkEntry> run;
  run.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Entry& entry = entries[i];
    if (!entry.folder) {
      run.push_back({std::move(entry.path), std::string(), entry.regular});
      continue;
    }
    if (!run.empty()) {
      give(std::move(run), true);
      run.clear();
    }
    Walk(entry.path, depth + 1, rules, from, wayDown, ahead, after || i + 1 < entries.size(), give);
  }
  if (!run.empty()) {
    give(std::move(run), after);
  }
  if (id.known) {
    wayDown.erase(id);
  }
}

}  // namespace

void WalkFolder(const std::string& root,
                const std::function<void(std::vector<WalkEntry>, bool more)>& give) {
  WalkFolder(root, WalkRules(), give);
}

void WalkFolder(const std::string& root, const WalkRules& rules,
                const std::function<void(std::vector<WalkEntry>, bool more)>& give) {
  if (rules.maxDepth == 0) {
    return;
  }
  std::set<FolderId> wayDown;
  ListingsAhead ahead(rules.followLinks);
  Walk(root, 0, rules, Anchor(), wayDown, ahead, false, give);
}

}  // namespace scan
