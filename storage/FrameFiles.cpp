/*
 * Decides by name alone which files are frames, lists the frames of a set of folders, and compares
 * and remembers the texts that name such sets. A listing runs FolderWalker folder by folder with
 * one collector, whose set of paths spans the walks, so overlapping folders add nothing twice.
 * SplitFolders turns a text into entries, SameFolders compares two texts through it, and that
 * comparison decides which remembered entries a new one replaces.
 */
#include "storage/FrameFiles.h"

#include <sys/stat.h>

#include <QDir>
#include <QSet>

#include <algorithm>
#include <utility>

#include "storage/FolderWalker.h"
#include "storage/NativePaths.h"

namespace Brannic::App {
namespace {

// Written in lower case with the leading dot, because they are compared exactly against an
// extension already lower-cased.
constexpr QLatin1StringView kFrameExtensions[] = {QLatin1StringView(".fits"), QLatin1StringView(".fit"),
                                                  QLatin1StringView(".fts"), QLatin1StringView(".xisf")};

bool IsSeparator(QChar c) {
#ifdef Q_OS_WIN
  return c == QLatin1Char('/') || c == QLatin1Char('\\');
#else
  return c == QLatin1Char('/');
#endif
}

// Scans back to the last separator; a path without one is returned whole, and one that ends with a
// separator gives an empty name.
QString FileNameOf(const QString& path) {
  qsizetype i = path.size();
  while (i > 0 && !IsSeparator(path[i - 1])) --i;
  return path.mid(i);
}

// ".ext" from the last "." of the file name, or empty when there is none or
// the name ends with it.
QString ExtensionOf(const QString& path) {
  const QString name = FileNameOf(path);
  // Searching the name and not the path keeps a dot in a folder name out: "/a.fits/x" has no
  // extension. "m31.fits.gz" gives ".gz", and a file called just ".fits" gives ".fits".
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot < 0 || dot == name.size() - 1) return {};
  return name.mid(dot);
}

// Collects the frame files of one walk, each once across the walks of a
// listing.
class FrameCollector : public FolderVisitor {
 public:
  FrameCollector(QSet<QString>& seen, QStringList& files) : m_seen(seen), m_files(files) {}

  WalkStep Entry(const WalkEntry& entry) override {
    if (entry.Kind() == EntryKind::Folder) return WalkStep::Continue;
    const QString file = NativePaths::Decode(entry.Path());
    // The extension is tested first, so the set holds frame paths only. A repeat arises, for
    // example, when a named folder lies inside another one walked with its subfolders.
    if (!FrameFiles::IsFitsFile(file) || m_seen.contains(file)) return WalkStep::Continue;
    m_seen.insert(file);
    m_files.push_back(file);
    return WalkStep::Continue;
  }

 private:
  QSet<QString>& m_seen;
  QStringList& m_files;
};

}  // namespace

bool FrameFiles::IsFitsFile(const QString& path) {
  const QString extension = ExtensionOf(path).toLower();
  return std::any_of(std::begin(kFrameExtensions), std::end(kFrameExtensions),
                     [&](QLatin1StringView e) { return extension == e; });
}

bool FrameFiles::IsProcessingProduct(const QString& path) {
  const QString name = FileNameOf(path).toLower();
  // The short marks count only at the start, so "r_m31.fits" is a product and "m31_r_1.fits" is
  // not; the longer words count anywhere in the name.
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
  // The scan lists everything the user may have put there: hidden entries
  // too. A subfolder that vanished since it was met is skipped; anything else
  // (and any failure on a folder the user named) ends the listing.
  FolderWalkOptions options;
  options.Hidden = true;
  options.Links = WalkLinks::NotFollowed;
  options.MaxDepth = includeSubfolders ? FolderWalkOptions::kAnyDepth : 0;
  options.Order = WalkOrder::BreadthFirst;
  options.RootOpenError = WalkOpenError::Throw;
  options.SubfolderOpenError = WalkOpenError::SkipVanished;
  options.ReadError = WalkReadError::Throw;
  options.Stop = std::move(stop);
  options.StopCheck = WalkStopCheck::EachFolderAndEntry;

  QStringList files;
  QSet<QString> seen;
  FrameCollector collector(seen, files);
  for (const QString& folder : folders) {
    // Cleaning drops a trailing separator and resolves "..", so "/a/" and "/a/b/.." both become
    // "/a" and their files meet as equal texts in the set.
    const QString full = QDir::cleanPath(QDir::current().absoluteFilePath(folder));
    if (FolderWalker::Walk(NativePaths::Encode(full), options, collector) == WalkEnd::Stopped) break;
  }
  return files;
}

bool FrameFiles::FolderExists(const QString& folder) {
  if (folder.isEmpty()) return false;
  struct stat info {};
  return ::stat(NativePaths::Encode(folder).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

QStringList FrameFiles::SplitFolders(const QString& text) {
  QStringList folders;
  qsizetype start = 0;
  // The index runs one past the end so that the last entry is closed like the others: in "/a;/b"
  // the ";" at 2 closes "/a" and the end at 5 closes "/b".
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
  // Sizes are compared first because this form of std::equal takes y to be at least as long as x.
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
  // New entries go in at the front, so shrinking drops the oldest from the end.
  if (list.size() > kMaxRecentFolders) list.resize(kMaxRecentFolders);
}

}  // namespace Brannic::App
