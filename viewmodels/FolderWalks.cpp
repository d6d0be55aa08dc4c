#include "viewmodels/FolderWalks.h"

#include <string>

#include <sys/stat.h>

#include "engine/base/Error.h"
#include "storage/FolderWalker.h"
#include "storage/FrameFiles.h"
#include "storage/NativePaths.h"

namespace Brannic::App::ViewModels {

namespace {

// Paths go to the walker as their bytes and come back without loss, so a
// folder whose name is not UTF-8 is handed on as a text that still finds it.
std::string Encoded(const QString& path) { return NativePaths::Encode(path); }
QString Decoded(const std::string& path) { return NativePaths::Decode(path); }

// Both walks of folder choice: every depth, hidden entries left out, links to
// folders not followed (no cycles), and a folder below the root that cannot
// be opened or fails midway keeps what was read of it.
FolderWalkOptions FolderChoiceOptions() {
  FolderWalkOptions options;
  options.Hidden = false;
  options.Links = WalkLinks::NotFollowed;
  options.MaxDepth = FolderWalkOptions::kAnyDepth;
  options.SubfolderOpenError = WalkOpenError::Skip;
  options.ReadError = WalkReadError::KeepWhatWasRead;
  return options;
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

namespace {

// Takes a folder that changed after `since` and directly holds a scannable
// file; ends the walk once `limit` folders are taken.
class NewFolderFinder : public FolderVisitor {
 public:
  NewFolderFinder(Engine::UtcTime since, int limit, QStringList& found)
      : m_since(since), m_limit(limit), m_found(found) {}

  WalkStep EnterFolder(const WalkedFolder& folder) override {
    struct stat info {};
    if (::fstat(folder.Fd, &info) != 0) return WalkStep::SkipFolder;
    m_changed = ChangedAfter(info, m_since);
    m_holdsFrames = false;
    return WalkStep::Continue;
  }

  WalkStep Entry(const WalkEntry& entry) override {
    // Only a changed folder without a frame so far needs its files looked
    // at; the names of the others are not even joined.
    if (!m_changed || m_holdsFrames || entry.Kind() == EntryKind::Folder) return WalkStep::Continue;
    if (FrameFiles::IsScannableFrame(Decoded(entry.Path()))) m_holdsFrames = true;
    return WalkStep::Continue;
  }

  WalkStep LeaveFolder(const WalkedFolder& folder) override {
    if (!m_holdsFrames) return WalkStep::Continue;
    m_found.push_back(Decoded(folder.Path));
    return m_found.size() >= m_limit ? WalkStep::End : WalkStep::Continue;
  }

 private:
  Engine::UtcTime m_since;
  int m_limit;
  QStringList& m_found;
  bool m_changed = false;
  bool m_holdsFrames = false;
};

// Counts the scannable files directly in each folder.
class FrameFolderCounter : public FolderVisitor {
 public:
  explicit FrameFolderCounter(std::vector<FrameFolder>& found) : m_found(found) {}

  WalkStep EnterFolder(const WalkedFolder&) override {
    m_frames = 0;
    return WalkStep::Continue;
  }

  WalkStep Entry(const WalkEntry& entry) override {
    if (entry.Kind() != EntryKind::Folder && FrameFiles::IsScannableFrame(Decoded(entry.Path()))) ++m_frames;
    return WalkStep::Continue;
  }

  WalkStep LeaveFolder(const WalkedFolder& folder) override {
    if (m_frames > 0) m_found.push_back({Decoded(folder.Path), m_frames});
    return WalkStep::Continue;
  }

 private:
  std::vector<FrameFolder>& m_found;
  int m_frames = 0;
};

}  // namespace

QStringList FindNewFolders(const QStringList& roots, Engine::UtcTime since, const WalkCancellation& cancel,
                           int limit) {
  QStringList found;
  if (limit <= 0) return found;
  // Depth first in name order, so the first folders found (and kept within
  // the limit) are the same on every run; no root must exist; cancellation
  // is looked at before each folder.
  FolderWalkOptions options = FolderChoiceOptions();
  options.Order = WalkOrder::DepthFirstByName;
  options.RootOpenError = WalkOpenError::Skip;
  options.Stop = cancel.Stop;
  options.Deadline = cancel.Deadline;
  options.StopCheck = WalkStopCheck::EachFolder;
  NewFolderFinder finder(since, limit, found);
  for (const QString& root : roots) {
    const WalkEnd end = FolderWalker::Walk(Encoded(root), options, finder);
    if (end == WalkEnd::Stopped) throw Engine::Error(kWalkCancelledKind, "The operation was canceled.");
    if (end == WalkEnd::Ended) break;
  }
  return found;
}

std::vector<FrameFolder> ListFrameFolders(const QString& root, std::stop_token stop) {
  // Breadth first; the folder the user chose must be readable; a stop ends
  // the walk with what was found.
  FolderWalkOptions options = FolderChoiceOptions();
  options.Order = WalkOrder::BreadthFirst;
  options.RootOpenError = WalkOpenError::Throw;
  options.Stop = std::move(stop);
  options.StopCheck = WalkStopCheck::EachFolderAndEntry;
  std::vector<FrameFolder> found;
  FrameFolderCounter counter(found);
  FolderWalker::Walk(Encoded(root), options, counter);
  return found;
}

}  // namespace Brannic::App::ViewModels
