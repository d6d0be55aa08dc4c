#include "viewmodels/FolderWalks.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <string>

#include <dirent.h>
#include <sys/stat.h>

#include <QFile>

#include "engine/base/Error.h"
#include "engine/read/FileStream.h"
#include "storage/DirHandle.h"
#include "storage/FrameFiles.h"

namespace Brannic::App::ViewModels {

namespace {

std::string Encoded(const QString& path) { return QFile::encodeName(path).toStdString(); }
QString Decoded(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

std::string Join(const std::string& folder, const char* name) {
  std::string path = folder;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

enum class EntryKind { Skip, Folder, File };

// What a directory entry is for a walk: hidden entries and links to folders
// are skipped; a link to anything else is a file.
EntryKind KindOf(const dirent& entry, const std::string& path) {
  if (entry.d_name[0] == '.') return EntryKind::Skip;
  struct stat info {};
  switch (entry.d_type) {
    case DT_DIR:
      return EntryKind::Folder;
    case DT_LNK:
      return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? EntryKind::Skip : EntryKind::File;
    case DT_UNKNOWN:
      if (::lstat(path.c_str(), &info) != 0) return EntryKind::Skip;
      if (S_ISDIR(info.st_mode)) return EntryKind::Folder;
      if (S_ISLNK(info.st_mode)) {
        return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? EntryKind::Skip : EntryKind::File;
      }
      return EntryKind::File;
    default:
      return EntryKind::File;
  }
}

// The folder's last-write time is later than `since`, compared to the
// nanosecond (the file system's resolution) rather than truncated to ticks.
bool ChangedAfter(const struct stat& info, Engine::UtcTime since) {
  using namespace std::chrono;
  const auto sinceNs = duration_cast<nanoseconds>(since.time_since_epoch());
  const nanoseconds written = seconds(info.st_mtim.tv_sec) + nanoseconds(info.st_mtim.tv_nsec);
  return written > sinceNs;
}

}  // namespace

bool IsFolderReadError(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const Engine::Error& e) {
    return e.Kind() == Engine::ErrorKind::DirectoryNotFound || e.Kind() == Engine::ErrorKind::UnauthorizedAccess ||
           e.Kind() == Engine::ErrorKind::IO;
  } catch (...) {
    return false;
  }
}

bool IsWalkCancelled(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const Engine::Error& e) {
    return e.Kind() == kWalkCancelledKind;
  } catch (...) {
    return false;
  }
}

QStringList FindNewFolders(const QStringList& roots, Engine::UtcTime since, const WalkCancellation& cancel,
                           int limit) {
  QStringList found;
  if (limit <= 0) return found;
  std::vector<std::string> pending;
  std::vector<std::string> subfolders;
  for (const QString& root : roots) {
    pending.assign(1, Encoded(root));
    while (!pending.empty()) {
      if (cancel.Requested()) throw Engine::Error(kWalkCancelledKind, "The operation was canceled.");
      const std::string folder = std::move(pending.back());
      pending.pop_back();
      DirHandle dir(folder);
      if (dir.get() == nullptr) continue;
      struct stat info {};
      if (::fstat(::dirfd(dir.get()), &info) != 0) continue;
      const bool changed = ChangedAfter(info, since);
      bool holdsFrames = false;
      subfolders.clear();
      for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) break;  // the end, or a read error: what was read counts
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        // Only a changed folder without a frame so far needs its files
        // looked at; the names of the others are not even joined.
        const bool wantFiles = changed && !holdsFrames;
        if (entry->d_type == DT_REG && !wantFiles) continue;
        std::string path = Join(folder, entry->d_name);
        switch (KindOf(*entry, path)) {
          case EntryKind::Folder:
            subfolders.push_back(std::move(path));
            break;
          case EntryKind::File:
            if (wantFiles && FrameFiles::IsScannableFrame(Decoded(path))) holdsFrames = true;
            break;
          case EntryKind::Skip:
            break;
        }
      }
      if (holdsFrames) {
        found.push_back(Decoded(folder));
        if (found.size() >= limit) return found;
      }
      // Depth first, the first name on top of the stack.
      std::sort(subfolders.begin(), subfolders.end(), std::greater<>());
      for (std::string& sub : subfolders) pending.push_back(std::move(sub));
    }
  }
  return found;
}

std::vector<FrameFolder> ListFrameFolders(const QString& root, std::stop_token stop) {
  std::vector<FrameFolder> found;
  std::deque<std::string> pending{Encoded(root)};
  bool isRoot = true;
  while (!pending.empty()) {
    if (stop.stop_requested()) return found;
    const std::string folder = std::move(pending.front());
    pending.pop_front();
    DirHandle dir(folder);
    if (dir.get() == nullptr) {
      // The folder the user chose must be readable; folders below it that
      // are not are skipped.
      if (isRoot) Engine::ThrowFolderError(errno, folder);
      continue;
    }
    isRoot = false;
    int frames = 0;
    for (;;) {
      if (stop.stop_requested()) return found;
      const dirent* entry = ::readdir(dir.get());
      if (entry == nullptr) break;
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      std::string path = Join(folder, entry->d_name);
      switch (KindOf(*entry, path)) {
        case EntryKind::Folder:
          pending.push_back(std::move(path));
          break;
        case EntryKind::File:
          if (FrameFiles::IsScannableFrame(Decoded(path))) ++frames;
          break;
        case EntryKind::Skip:
          break;
      }
    }
    if (frames > 0) found.push_back({Decoded(folder), frames});
  }
  return found;
}

}  // namespace Brannic::App::ViewModels
