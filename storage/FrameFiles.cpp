#include "storage/FrameFiles.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <string>
#include <sys/stat.h>

#include "engine/base/Error.h"
#include "engine/read/FileStream.h"
#include "storage/DirHandle.h"

namespace Brannic::App {
namespace {

using Engine::ThrowFolderError;

constexpr QLatin1StringView kFrameExtensions[] = {QLatin1StringView(".fits"), QLatin1StringView(".fit"),
                                                  QLatin1StringView(".fts"), QLatin1StringView(".xisf")};

bool IsSeparator(QChar c) {
#ifdef Q_OS_WIN
  return c == QLatin1Char('/') || c == QLatin1Char('\\');
#else
  return c == QLatin1Char('/');
#endif
}

QString FileNameOf(const QString& path) {
  qsizetype i = path.size();
  while (i > 0 && !IsSeparator(path[i - 1])) --i;
  return path.mid(i);
}

// ".ext" from the last "." of the file name, or empty when there is none or
// the name ends with it.
QString ExtensionOf(const QString& path) {
  const QString name = FileNameOf(path);
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot < 0 || dot == name.size() - 1) return {};
  return name.mid(dot);
}

// Lists one folder tree breadth-first: a folder's files, then its subfolders
// in the order they were met. Returns false when stop was requested.
bool ListTree(const std::string& top, bool includeSubfolders, const std::stop_token& stop,
              QSet<QString>& seen, QStringList& files) {
  std::deque<std::string> pending{top};
  bool isTop = true;
  while (!pending.empty()) {
    const std::string folder = std::move(pending.front());
    pending.pop_front();
    DirHandle dir(folder);
    if (dir.get() == nullptr) {
      const int error = errno;
      // A subfolder that vanished since it was met is skipped; anything else
      // (and any failure on the folder the user named) ends the listing.
      if (!isTop && (error == ENOENT || error == ENOTDIR)) continue;
      ThrowFolderError(error, folder);
    }
    isTop = false;
    for (;;) {
      if (stop.stop_requested()) return false;
      errno = 0;
      const dirent* entry = ::readdir(dir.get());
      if (entry == nullptr) {
        if (errno != 0) ThrowFolderError(errno, folder);
        break;
      }
      const char* name = entry->d_name;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      std::string path = folder;
      if (path.empty() || path.back() != '/') path += '/';
      path += name;

      bool isDirectory = entry->d_type == DT_DIR;
      if (entry->d_type == DT_UNKNOWN) {
        struct stat info {};
        isDirectory = ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
      } else if (entry->d_type == DT_LNK) {
        // A link to a folder is neither a file nor followed (no cycles).
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
      }
      if (isDirectory) {
        if (includeSubfolders) pending.push_back(std::move(path));
        continue;
      }
      const QString file = QFile::decodeName(QByteArray::fromStdString(path));
      if (!FrameFiles::IsFitsFile(file)) continue;
      if (seen.contains(file)) continue;
      seen.insert(file);
      files.push_back(file);
    }
  }
  return true;
}

}  // namespace

bool FrameFiles::IsFitsFile(const QString& path) {
  const QString extension = ExtensionOf(path).toLower();
  return std::any_of(std::begin(kFrameExtensions), std::end(kFrameExtensions),
                     [&](QLatin1StringView e) { return extension == e; });
}

bool FrameFiles::IsProcessingProduct(const QString& path) {
  const QString name = FileNameOf(path).toLower();
  if (name.startsWith(QLatin1StringView("pp_")) || name.startsWith(QLatin1StringView("r_")) ||
      name.startsWith(QLatin1StringView("bkg_")) || name.contains(QLatin1StringView("stacked")) ||
      name.contains(QLatin1StringView("master")))
    return true;
  // Calibration masters of other tools: one of five words at the very start,
  // then a hyphen (the expression ^(bpm|mb|md|mf|mdf)-).
  for (const char* prefix : {"bpm-", "mb-", "md-", "mf-", "mdf-"})
    if (name.startsWith(QLatin1StringView(prefix))) return true;
  return name.contains(QLatin1StringView("-session_"));
}

bool FrameFiles::IsScannableFrame(const QString& path) { return IsFitsFile(path) && !IsProcessingProduct(path); }

QStringList FrameFiles::List(const QStringList& folders, bool includeSubfolders, std::stop_token stop) {
  QStringList files;
  QSet<QString> seen;
  for (const QString& folder : folders) {
    const QString full = QDir::cleanPath(QDir::current().absoluteFilePath(folder));
    if (!ListTree(QFile::encodeName(full).toStdString(), includeSubfolders, stop, seen, files)) break;
  }
  return files;
}

QStringList FrameFiles::SplitFolders(const QString& text) {
  QStringList folders;
  qsizetype start = 0;
  for (qsizetype i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != QLatin1Char(';') && text[i] != QLatin1Char('\n') && text[i] != QLatin1Char('\r'))
      continue;
    const QString entry = text.mid(start, i - start).trimmed();
    start = i + 1;
    if (entry.isEmpty()) continue;
    if (std::none_of(folders.begin(), folders.end(), [&](const QString& f) { return PathComparer::Equal(f, entry); }))
      folders.push_back(entry);
  }
  return folders;
}

bool FrameFiles::SameFolders(const QString& a, const QString& b) {
  const auto normalised = [](const QString& text) {
    QStringList entries = SplitFolders(text);
    for (QString& e : entries) {
      const bool isRoot = e.size() == 1 && IsSeparator(e[0]);
      if (!isRoot && !e.isEmpty() && IsSeparator(e.back())) e.chop(1);
    }
    std::sort(entries.begin(), entries.end(), PathComparer{});
    return entries;
  };
  const QStringList x = normalised(a);
  const QStringList y = normalised(b);
  return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), PathComparer::Equal);
}

void FrameFiles::RememberRecent(QList<RecentFolder>& list, const QString& text, bool includeSubfolders, int frames) {
  list.removeIf([&](const RecentFolder& r) { return SameFolders(r.Path, text); });
  RecentFolder entry;
  entry.Path = text;
  entry.Subfolders = includeSubfolders;
  entry.Scanned = LocalDateTime::Now();
  entry.Frames = frames;
  list.prepend(std::move(entry));
  if (list.size() > kMaxRecentFolders) list.resize(kMaxRecentFolders);
}

}  // namespace Brannic::App
