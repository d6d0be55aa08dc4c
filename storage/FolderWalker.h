#pragma once

#include <dirent.h>

#include <chrono>
#include <climits>
#include <optional>
#include <stop_token>
#include <string>

namespace Brannic::App {

// The one way the program lists folders. Every walk of the file system (the
// scan's frame listing, the folder searches of folder choice, the session
// files beside frames, the crash-report folder) goes through FolderWalker::Walk
// with options that say how it treats hidden entries, links, depth, order,
// errors and stop, so the differences between the walks are visible at their
// call sites.
//
// Paths are bytes as the file system has them (encode and decode with
// NativePaths::Encode/Decode, which keep names that are not UTF-8). An entry's path is its folder's path and
// "/" and its name; no "/" is added after a folder path that ends with one.

// What a walk does with links.
enum class WalkLinks {
  // A link to a folder is neither delivered nor descended into (no cycles);
  // a link to anything else (also a broken link) is delivered as a
  // non-folder entry.
  NotFollowed,
  // An entry is what its link points to: a link to a folder is a folder and
  // is descended into (each folder once, by device and inode, so a link loop
  // ends), a broken link is EntryKind::Other.
  Followed,
};

// The order in which folders are walked. The entries of one folder always
// come in the order the file system yields them.
enum class WalkOrder {
  // A folder's entries, then its subfolders' in the order they were met,
  // level by level.
  BreadthFirst,
  // A folder's entries, then each subfolder's whole tree, subfolders in byte
  // order of their names (pre-order).
  DepthFirstByName,
};

// What a folder that cannot be opened does to the walk.
enum class WalkOpenError {
  Throw,         // Engine::ThrowFolderError of the folder
  SkipVanished,  // skipped when it no longer exists (ENOENT, ENOTDIR); else Throw
  Skip,          // skipped, whatever the reason
};

// What a failure while reading a folder's entries does to the walk.
enum class WalkReadError {
  Throw,            // Engine::ThrowFolderError of the folder
  KeepWhatWasRead,  // the folder ends there; the entries read so far count
};

// Where the stop token and the deadline are looked at.
enum class WalkStopCheck {
  EachFolder,          // before opening each folder
  EachFolderAndEntry,  // and before each entry
};

struct FolderWalkOptions {
  static constexpr int kAnyDepth = INT_MAX;

  // Entries whose names begin with "." are delivered (and descended into).
  bool Hidden = true;
  WalkLinks Links = WalkLinks::NotFollowed;
  // Levels of subfolders walked below the root: 0 lists the root alone.
  int MaxDepth = kAnyDepth;
  WalkOrder Order = WalkOrder::BreadthFirst;
  WalkOpenError RootOpenError = WalkOpenError::Throw;
  WalkOpenError SubfolderOpenError = WalkOpenError::Throw;
  WalkReadError ReadError = WalkReadError::Throw;
  // The walk ends with WalkEnd::Stopped once stop is requested or the
  // deadline has passed (looked at where StopCheck says).
  std::stop_token Stop;
  std::chrono::steady_clock::time_point Deadline = std::chrono::steady_clock::time_point::max();
  WalkStopCheck StopCheck = WalkStopCheck::EachFolderAndEntry;
};

// What an entry is, as the options' WalkLinks see it.
enum class EntryKind { Folder, File, Other };  // File: a regular file; Other: the rest

// A folder being walked. Valid during the visitor's call only.
struct WalkedFolder {
  const std::string& Path;
  int Depth;  // 0 for the root
  int Fd;     // the open folder's descriptor (for fstat); do not close it
};

// One entry of a folder ("." and ".." are never delivered). Valid during the
// visitor's call only.
class WalkEntry {
 public:
  WalkEntry(const WalkedFolder& folder, const char* name, unsigned char type, WalkLinks links)
      : m_folder(folder), m_name(name), m_type(type), m_links(links) {
    // Folders and regular files, the bulk of a listing, are told by the
    // listing itself whatever the options, without a call.
    if (type == DT_DIR) m_kind = EntryKind::Folder;
    else if (type == DT_REG) m_kind = EntryKind::File;
  }

  const WalkedFolder& Folder() const { return m_folder; }
  const char* Name() const { return m_name; }
  std::string Path() const;
  // Asks the file system only when the folder's listing does not tell
  // (links, and file systems that give no types); the answer is kept.
  EntryKind Kind() const {
    if (!m_kind) Classify();
    return *m_kind;
  }

 private:
  friend class FolderWalker;
  // A link to a folder under WalkLinks::NotFollowed, or an entry gone before
  // it could be looked at: never delivered.
  bool Dropped() const;
  void Classify() const;

  const WalkedFolder& m_folder;
  const char* m_name;
  unsigned char m_type;  // the listing's d_type
  WalkLinks m_links;
  mutable std::optional<EntryKind> m_kind;
  mutable bool m_dropped = false;
};

// What a visitor tells the walk after each call.
enum class WalkStep {
  Continue,
  SkipFolder,  // from EnterFolder: neither read this folder nor descend into it
  End,         // end the walk now (WalkEnd::Ended)
};

enum class WalkEnd { Finished, Stopped, Ended };

// Receives a walk. Entry gets every delivered entry, folders included (the
// walker itself descends into folders as the options allow). LeaveFolder
// comes after a folder's last entry, before its subfolders are walked, and not
// for a folder left by a stop or an End.
class FolderVisitor {
 public:
  virtual ~FolderVisitor() = default;
  virtual WalkStep EnterFolder(const WalkedFolder&) { return WalkStep::Continue; }
  virtual WalkStep Entry(const WalkEntry& entry) = 0;
  virtual WalkStep LeaveFolder(const WalkedFolder&) { return WalkStep::Continue; }
};

class FolderWalker {
 public:
  // Walks `root` (a path as the caller gives it). Errors are thrown as
  // Engine::Error (DirectoryNotFoundException, UnauthorizedAccessException,
  // IOException) where the options say Throw. Blocking; any thread; the
  // visitor is called on the calling thread.
  static WalkEnd Walk(const std::string& root, const FolderWalkOptions& options, FolderVisitor& visitor);
};

}  // namespace Brannic::App
