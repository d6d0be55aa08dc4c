#pragma once

#include <chrono>
#include <exception>
#include <stop_token>
#include <vector>

#include <QString>
#include <QStringList>

#include "engine/base/Dates.h"

namespace Brannic::App::ViewModels {

// The two folder walks of folder choice: the start-up search for folders that
// gained frames and the Add-multiple picker's listing. Both run on a worker
// thread, touch nothing but their arguments, and walk the same way: a folder's
// subfolders at any depth, skipping folders that cannot be opened or read
// (also one whose reading fails midway: what was read of it counts) and hidden
// entries (names beginning with "."), never following a link to a folder (no
// cycles); a link to a file counts as that file. Both walk with FolderWalker
// (storage/FolderWalker.h). "Scannable" below means
// FrameFiles::IsScannableFrame of the file's path.

// The kind of the error a walk ends with when it was stopped or ran out of
// time.
inline constexpr const char* kWalkCancelledKind = "OperationCanceledException";

// Walk cancellation: a stop that someone requests, and a moment after which
// the walk gives up by itself.
struct WalkCancellation {
  std::stop_token Stop;
  std::chrono::steady_clock::time_point Deadline = std::chrono::steady_clock::time_point::max();

  bool Requested() const {
    return Stop.stop_requested() || std::chrono::steady_clock::now() >= Deadline;
  }
};

// The error is one a walk of the file system ends with when a folder cannot
// be found, opened or read (Engine::Error of kind DirectoryNotFoundException,
// UnauthorizedAccessException or IOException), as opposed to a failure of
// the program.
bool IsFolderReadError(const std::exception_ptr& error);
// The error is the cancellation a walk ends with (kWalkCancelledKind).
bool IsWalkCancelled(const std::exception_ptr& error);

// At most this many folders come back from FindNewFolders.
inline constexpr int kMaxNewFolders = 500;

// The folders that changed after `since` and hold frames: for each root in
// order, the root and then every folder below it (depth first, the subfolders
// of a folder in byte order of their names), a folder is taken when its
// last-write time is later than `since` and some file directly in it is
// scannable. A folder that did not change is still descended into, as adding
// a file changes only the time of the folder it lands in. Returns as soon as
// `limit` folders are found. Paths are the root as given joined with the
// names below it.
//
// Throws Engine::Error of kind kWalkCancelledKind when cancellation is
// requested (looked at before each folder); it raises no error for folders it
// cannot read. Blocking.
QStringList FindNewFolders(const QStringList& roots, Engine::UtcTime since, const WalkCancellation& cancel,
                           int limit = kMaxNewFolders);

// One folder of a listing and the number of scannable files directly in it.
struct FrameFolder {
  QString Path;
  int Frames = 0;
};

// Every folder at or below `root` that directly holds scannable files, with
// their counts, in walk order (breadth first). When `stop` is requested the
// walk ends early and returns what it found (the caller drops it). A root that
// does not exist or cannot be read throws Engine::Error
// (DirectoryNotFoundException, UnauthorizedAccessException, IOException).
// Blocking.
std::vector<FrameFolder> ListFrameFolders(const QString& root, std::stop_token stop);

}  // namespace Brannic::App::ViewModels
