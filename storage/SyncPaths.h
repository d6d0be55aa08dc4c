#pragma once

#include <QString>

namespace Brannic::App::Sync {

// The two per-user folders in which the program keeps its files. Paths are
// computed again on every call (nothing is cached), so tests and a changed
// environment are followed at once. All functions are thread-safe.
//
// - Directory(): the settings folder ("uploader.json", "sync.json",
//   "sync-token.json").
// - LocalDirectory(): the local data folder ("scans.db" and its -wal/-shm
//   files, "signin.log", "crash-reports", "uploads.db", "uploader.lock").
//
// On macOS both are the same folder under ~/Library/Application Support; on
// Linux they follow XDG ($XDG_CONFIG_HOME or ~/.config, $XDG_DATA_HOME or
// ~/.local/share); on Windows the roaming and local application-data folders.
// Nothing may assume that the two are distinct, or that they are the same.
class SyncPaths {
 public:
  enum class FolderKind {
    RoamingApplicationData,  // the settings side
    LocalApplicationData,    // the data side
  };

  // The program's own folder name inside each per-user folder. The entry
  // point sets it ("Corvane") before anything asks for a folder; it never
  // changes afterwards. It is "Corvane" until set, never empty.
  static void SetFolderName(const QString& name);
  static QString FolderName();

  // The platform's per-user folder of that kind, created (mode 0700) when it
  // does not exist yet. When the platform names none, the home folder joined
  // with ".config".
  static QString UserFolder(FolderKind kind);

  // UserFolder(roaming) joined with FolderName(). Not created here: whoever
  // writes into it creates it first (CreatePrivateDirectory, mode 0700).
  static QString Directory();

  // UserFolder(local) joined with FolderName(). Not created here either.
  static QString LocalDirectory();
};

}  // namespace Brannic::App::Sync
