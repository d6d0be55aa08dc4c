/*
 * Walks a folder tree without recursion: Walk keeps a list of folders still to open, reads one at
 * a time and calls the visitor's EnterFolder, then Entry for each name that passes the filters,
 * then LeaveFolder. Subfolders wait in the list until their parent is done, so a parent is left
 * before its children are entered. Entries are classified through the open folder's descriptor,
 * which closes when the walk moves on.
 */
#include "storage/FolderWalker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "engine/read/FileStream.h"

namespace Brannic::App {
namespace {

// An open directory stream, closed when the handle goes. get() is null when
// the folder could not be opened; errno then tells why.
class DirHandle {
 public:
  explicit DirHandle(const std::string& path) : m_dir(::opendir(path.c_str())) {}
  ~DirHandle() {
    if (m_dir != nullptr) ::closedir(m_dir);
  }
  DirHandle(const DirHandle&) = delete;
  DirHandle& operator=(const DirHandle&) = delete;
  DIR* get() const { return m_dir; }

 private:
  DIR* m_dir;
};

// Does not recognise links: a link's own mode would give Other, so callers follow the link or rule
// it out first.
EntryKind KindOfMode(mode_t mode) {
  if (S_ISDIR(mode)) return EntryKind::Folder;
  if (S_ISREG(mode)) return EntryKind::File;
  return EntryKind::Other;
}

struct Pending {
  std::string Path;
  int Depth = 0;
};

bool StopRequested(const FolderWalkOptions& options) {
  if (options.Stop.stop_requested()) return true;
  // The maximum time point means no deadline and spares the clock read.
  return options.Deadline != std::chrono::steady_clock::time_point::max() &&
         std::chrono::steady_clock::now() >= options.Deadline;
}

}  // namespace

std::string WalkEntry::Path() const {
  const std::string& folder = m_folder.Path;
  // "/" and "b" give "/b", "/a" and "b" give "/a/b"; an empty folder path also gets the slash.
  const bool separator = folder.empty() || folder.back() != '/';
  const std::size_t nameLength = std::strlen(m_name);
  // One allocation per path: the listing's hot loop builds one per entry.
  std::string path;
  path.reserve(folder.size() + (separator ? 1 : 0) + nameLength);
  path.append(folder);
  if (separator) path.push_back('/');
  path.append(m_name, nameLength);
  return path;
}

// Sets m_kind on every path, since a filled m_kind is what tells Dropped that the work is done.
void WalkEntry::Classify() const {
  struct stat info {};
  if (m_links == WalkLinks::Followed) {
    switch (m_type) {
      case DT_DIR:
        m_kind = EntryKind::Folder;
        return;
      case DT_REG:
        m_kind = EntryKind::File;
        return;
      case DT_LNK:
      // Some file systems report no type, so these need a stat; flag 0 follows the link, and a
      // broken one becomes Other.
      case DT_UNKNOWN:
        m_kind = ::fstatat(m_folder.Fd, m_name, &info, 0) == 0 ? KindOfMode(info.st_mode) : EntryKind::Other;
        return;
      default:
        m_kind = EntryKind::Other;
        return;
    }
  }
  // Not followed: only a link's target decides whether it is dropped (a
  // folder) or what kind of non-folder it is.
  unsigned char type = m_type;
  // Looks at the entry itself first, because a link must still reach the switch below while
  // anything else is settled here.
  if (type == DT_UNKNOWN) {
    if (::fstatat(m_folder.Fd, m_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      m_dropped = true;  // gone since it was listed
      m_kind = EntryKind::Other;
      return;
    }
    if (S_ISLNK(info.st_mode)) type = DT_LNK;
    else {
      m_kind = KindOfMode(info.st_mode);
      return;
    }
  }
  switch (type) {
    case DT_DIR:
      m_kind = EntryKind::Folder;
      return;
    case DT_REG:
      m_kind = EntryKind::File;
      return;
    case DT_LNK:
      if (::fstatat(m_folder.Fd, m_name, &info, 0) != 0) {
        m_kind = EntryKind::Other;  // a broken link
        return;
      }
      m_dropped = S_ISDIR(info.st_mode);
      m_kind = m_dropped ? EntryKind::Other : KindOfMode(info.st_mode);
      return;
    default:
      m_kind = EntryKind::Other;
      return;
  }
}

bool WalkEntry::Dropped() const {
  if (!m_kind) Classify();
  return m_dropped;
}

WalkEnd FolderWalker::Walk(const std::string& root, const FolderWalkOptions& options, FolderVisitor& visitor) {
  const bool depthFirst = options.Order == WalkOrder::DepthFirstByName;
  const bool checkEachEntry = options.StopCheck == WalkStopCheck::EachFolderAndEntry;
  // Followed links can lead back up the tree; remembering each folder walked
  // is needed only then, and only when the walk descends at all.
  const bool guardLoops = options.Links == WalkLinks::Followed && options.MaxDepth > 0;
  // Device and inode identify a folder whichever path led to it.
  std::set<std::pair<dev_t, ino_t>> walked;

  // Breadth first takes from the front, depth first from the back (a stack).
  std::deque<Pending> pending;
  pending.push_back({root, 0});
  std::vector<std::string> subfolders;
  bool isRoot = true;
  while (!pending.empty()) {
    if (StopRequested(options)) return WalkEnd::Stopped;
    Pending folder;
    if (depthFirst) {
      folder = std::move(pending.back());
      pending.pop_back();
    } else {
      folder = std::move(pending.front());
      pending.pop_front();
    }
    const WalkOpenError openRule = isRoot ? options.RootOpenError : options.SubfolderOpenError;
    isRoot = false;
    DirHandle dir(folder.Path);
    if (dir.get() == nullptr) {
      // Saved at once, before another call can overwrite it.
      const int error = errno;
      if (openRule == WalkOpenError::Skip) continue;
      if (openRule == WalkOpenError::SkipVanished && (error == ENOENT || error == ENOTDIR)) continue;
      Engine::ThrowFolderError(error, folder.Path);
    }
    const int fd = ::dirfd(dir.get());
    if (guardLoops) {
      struct stat info {};
      // A folder met again is skipped before EnterFolder; one whose fstat fails is walked anyway.
      if (::fstat(fd, &info) == 0 && !walked.emplace(info.st_dev, info.st_ino).second) continue;
    }
    const WalkedFolder walkedFolder{folder.Path, folder.Depth, fd};
    const WalkStep entered = visitor.EnterFolder(walkedFolder);
    if (entered == WalkStep::End) return WalkEnd::Ended;
    // A skipped folder gets no LeaveFolder call.
    if (entered == WalkStep::SkipFolder) continue;

    // With MaxDepth 0 only the root is listed; with 1 its subfolders are listed too, but theirs
    // are reported without being entered.
    const bool descend = folder.Depth < options.MaxDepth;
    subfolders.clear();
    for (;;) {
      if (checkEachEntry && StopRequested(options)) return WalkEnd::Stopped;
      // readdir returns null both at the end and on failure, and visitor calls may leave errno
      // set, so it is cleared before each read.
      errno = 0;
      const dirent* entry = ::readdir(dir.get());
      if (entry == nullptr) {
        if (errno != 0 && options.ReadError == WalkReadError::Throw) Engine::ThrowFolderError(errno, folder.Path);
        break;
      }
      const char* name = entry->d_name;
      // Left out even when hidden names are wanted, or the walk would queue the folder itself and
      // its parent.
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      if (name[0] == '.' && !options.Hidden) continue;
      const WalkEntry item(walkedFolder, name, entry->d_type, options.Links);
      // Only these two types can turn out to be dropped, so other entries skip the check.
      if (options.Links == WalkLinks::NotFollowed && (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) &&
          item.Dropped())
        continue;
      if (visitor.Entry(item) == WalkStep::End) return WalkEnd::Ended;
      if (descend && item.Kind() == EntryKind::Folder) {
        if (depthFirst) subfolders.push_back(item.Path());
        else pending.push_back({item.Path(), folder.Depth + 1});
      }
    }
    if (visitor.LeaveFolder(walkedFolder) == WalkStep::End) return WalkEnd::Ended;
    // Sorting compares bytes, so "B" comes before "a"; breadth first keeps the order readdir gave.
    if (depthFirst) {
      // The first name ends up on top of the stack.
      std::sort(subfolders.begin(), subfolders.end(), std::greater<>());
      for (std::string& sub : subfolders) pending.push_back({std::move(sub), folder.Depth + 1});
    }
  }
  return WalkEnd::Finished;
}

}  // namespace Brannic::App
