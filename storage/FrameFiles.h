#pragma once

#include <stop_token>

#include <QList>
#include <QString>
#include <QStringList>

#include "storage/AppSettings.h"

namespace Brannic::App {

// Which files are frames, the frame files of a folder set, folder-set texts
// and the remembered folder sets. Static functions; all may run on any
// thread (RememberRecent changes only the list it is given).
//
// A folder-set text names one or more folders separated by ";", line feed or
// carriage return ("/a; /b"); entries are trimmed, empty ones dropped.
class FrameFiles {
 public:
  // The comparer of paths used throughout: ordinal (UTF-16 code unit by code
  // unit) and case-sensitive.
  struct PathComparer {
    bool operator()(const QString& a, const QString& b) const noexcept {
      return QString::compare(a, b, Qt::CaseSensitive) < 0;
    }
    static bool Equal(const QString& a, const QString& b) noexcept {
      return QString::compare(a, b, Qt::CaseSensitive) == 0;
    }
  };

  // The name's extension, lower-cased, is ".fits", ".fit", ".fts" or ".xisf".
  static bool IsFitsFile(const QString& path);

  // The file name (lower-cased) marks a stacking or processing product:
  // begins with "pp_", "r_" or "bkg_"; contains "stacked" or "master";
  // begins with "bpm-", "mb-", "md-", "mf-" or "mdf-"; or contains "-session_".
  static bool IsProcessingProduct(const QString& path);

  // IsFitsFile and not IsProcessingProduct.
  static bool IsScannableFrame(const QString& path);

  // The frame files (IsFitsFile; processing products are kept) of the
  // folders, as full absolute paths, each once (the first occurrence under
  // PathComparer), in listing order: folder by folder, within a folder in the
  // order the file system yields them, its subfolders (at any depth, when
  // included) after its own files. Callers sort. Hidden files and folders are
  // included; links to folders are not followed, links to files are listed.
  // Paths are NativePaths::Decode of the file system's bytes, so a name that
  // is not UTF-8 still names its file: NativePaths::Encode gives the bytes to
  // open.
  //
  // `stop` is looked at before each folder and each entry; once stop is
  // requested the files found so far are returned (not an error). A folder
  // that does not exist or cannot be read, and a subfolder that cannot be
  // read, end the listing with an Engine::Error (DirectoryNotFoundException, UnauthorizedAccessException,
  // IOException); a subfolder that disappears while listed is skipped.
  // Blocking; runs on the scan's worker task. Walks with FolderWalker.
  static QStringList List(const QStringList& folders, bool includeSubfolders, std::stop_token stop = {});

  // The folder text names a folder that is there (a link to one counts).
  // The text is taken as NativePaths::Encode gives its bytes, so a folder
  // whose name is not UTF-8 is found by the text a listing made for it;
  // relative texts are taken against the current folder. Blocking (one
  // stat); any thread.
  static bool FolderExists(const QString& folder);

  // The folders of a text, in order, without repeats (PathComparer). Trailing
  // separators are kept: "/a/" and "/a" are two entries. Empty or blank text
  // gives an empty list.
  static QStringList SplitFolders(const QString& text);

  // The two texts name the same folders: their entries, each without one
  // trailing separator (unless it is the root), are equal as sorted lists.
  // Order does not matter, letter case does.
  static bool SameFolders(const QString& a, const QString& b);

  // Puts the folder set at the head of `list`: removes every entry naming the
  // same folders (whatever its other members), inserts a new entry (the text
  // as given, the flag, the current local time, the frame count) first, and
  // keeps at most the 12 newest. The caller saves the settings. UI thread.
  static void RememberRecent(QList<RecentFolder>& list, const QString& text, bool includeSubfolders, int frames);

  static constexpr int kMaxRecentFolders = 12;
};

}  // namespace Brannic::App
