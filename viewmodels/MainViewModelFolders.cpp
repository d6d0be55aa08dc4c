// Folder choice on the main view model: the recent folder sets, the start-up
// search for folders that gained frames with its banner, and the folders the
// Add-multiple picker hands over.

#include <algorithm>

#include <QLocale>
#include <QPointer>

#include "storage/FrameFiles.h"
#include "storage/NativePaths.h"
#include "viewmodels/FireAndForget.h"
#include "viewmodels/FolderWalks.h"
#include "viewmodels/MainViewModel.h"

namespace Brannic::App::ViewModels {

namespace {

QString Plural(long long count) { return count == 1 ? QString() : QStringLiteral("s"); }

Engine::UtcTime ToUtcTime(const QDateTime& time) {
  return Engine::UtcTime(std::chrono::duration_cast<Engine::Ticks>(std::chrono::milliseconds(time.toMSecsSinceEpoch())));
}

// "4 Mar": the day and month of a local time's wall-clock reading, in the
// user's culture.
QString DayAndMonth(const LocalDateTime& time) {
  const std::chrono::year_month_day date{std::chrono::floor<std::chrono::days>(time.Wall)};
  return QLocale().toString(QDate(int(date.year()), unsigned(date.month()), unsigned(date.day())),
                            QStringLiteral("d MMM"));
}

// The folder text cannot hold these inside a folder's path: it splits there.
bool HoldsFolderSeparator(const QString& path) {
  return path.contains(QLatin1Char(';')) || path.contains(QLatin1Char('\n')) || path.contains(QLatin1Char('\r'));
}

// Splits picked folders into those the folder text can hold and the last
// names of those it cannot.
void SortPicked(const QStringList& paths, QStringList& taken, QStringList& leftOut) {
  for (const QString& path : paths) {
    if (HoldsFolderSeparator(path)) leftOut << RecentFolderItem::LastName(path);
    else taken << path;
  }
}

QString LeftOutText(const QStringList& leftOut) {
  return QStringLiteral("Left out ") + QString::number(leftOut.size()) + QStringLiteral(" folder") +
         Plural(leftOut.size()) + QStringLiteral(" whose name holds ; or a line break: ") +
         leftOut.join(QStringLiteral(", ")) + QStringLiteral(".");
}

}  // namespace

// --- Recent folders -------------------------------------------------------------------

QAbstractItemModel* MainViewModel::RecentFoldersItemModel() const { return m_recentFolders; }

bool MainViewModel::HasRecentFolders() const { return m_recentFolders->rowCount() > 0; }

void MainViewModel::RefreshRecentFolders() {
  const Engine::UtcTime now = ToUtcTime(Now ? Now() : QDateTime::currentDateTimeUtc());
  std::vector<RecentFolderItem> items;
  items.reserve(static_cast<std::size_t>(m_settings.RecentFolders.size()));
  for (const RecentFolder& recent : std::as_const(m_settings.RecentFolders)) items.emplace_back(recent, now);
  m_recentFolders->Reset(std::move(items));
  RaisePropertyChanged(QStringLiteral("HasRecentFolders"));
}

void MainViewModel::OpenRecent(int index) {
  if (index < 0 || index >= m_recentFolders->rowCount()) return;
  const RecentFolderItem& item = m_recentFolders->Items()[static_cast<std::size_t>(index)];
  SetFolderPath(item.Recent().Path);
  SetScanSubfolders(item.Recent().Subfolders);
  QStringList missing;
  for (const QString& folder : item.Folders()) {
    if (!FrameFiles::FolderExists(folder)) missing << NativePaths::Display(folder);
  }
  if (missing.isEmpty()) {
    SetStatus(QStringLiteral("Ready to scan - press Scan (Ctrl+Enter)."), false);
  } else {
    SetStatus(QStringLiteral("Folder not found: ") + missing.join(QStringLiteral("; ")) +
                  QStringLiteral(" - is the drive connected?"),
              true);
  }
}

void MainViewModel::ForgetRecent(int index) {
  if (index < 0 || index >= m_recentFolders->rowCount()) return;
  const RecentFolder recent = m_recentFolders->Items()[static_cast<std::size_t>(index)].Recent();
  const auto found = std::find(m_settings.RecentFolders.begin(), m_settings.RecentFolders.end(), recent);
  if (found != m_settings.RecentFolders.end()) m_settings.RecentFolders.erase(found);
  m_settings.Save();
  m_recentFolders->RemoveAt(index);
  RaisePropertyChanged(QStringLiteral("HasRecentFolders"));
}

// --- Folders that gained frames -------------------------------------------------------------

bool MainViewModel::SetNewFoldersText(const QString& value) {
  return SetWithHook(m_newFoldersText, value, KnownProperty::NewFoldersText, {},
              [this](const QString&) { RaisePropertyChanged(QStringLiteral("HasNewFolders")); });
}

QCoro::Task<> MainViewModel::CheckForNewFoldersAsync() {
  // The newest folder set scanned with its subfolders.
  const auto entry = std::find_if(m_settings.RecentFolders.cbegin(), m_settings.RecentFolders.cend(),
                                  [](const RecentFolder& r) { return r.Subfolders; });
  if (entry == m_settings.RecentFolders.cend()) co_return;
  const RecentFolder recent = *entry;

  // 2-3. Its folders that are there, and the moment of that scan.
  QStringList roots;
  for (const QString& folder : FrameFiles::SplitFolders(recent.Path)) {
    if (FrameFiles::FolderExists(folder)) roots << folder;
  }
  if (roots.isEmpty()) co_return;
  const Engine::UtcTime since = recent.Scanned.ToUtc();

  // The walk, on a worker, giving up by itself when the limit has passed.
  WalkCancellation cancel;
  cancel.Deadline = std::chrono::steady_clock::now() + NewFolderSearchLimit;
  const QPointer<MainViewModel> alive(this);
  // The worker holds only its own copies and the box it answers in.
  struct Walk {
    QStringList Roots;
    Engine::UtcTime Since;
    WalkCancellation Cancel;
    QStringList Found;
    std::exception_ptr Error;
  };
  const auto walk = std::make_shared<Walk>(Walk{roots, since, cancel, {}, {}});
  // Started outside the awaited expression: GCC 12 frees a capturing
  // lambda made inside a co_await expression while it is still in use.
  const QFuture<void> walked = StartWorkerThread(m_workers, [walk] {
    try {
      walk->Found = FindNewFolders(walk->Roots, walk->Since, walk->Cancel);
    } catch (...) {
      walk->Error = std::current_exception();
    }
  });
  co_await walked;
  if (walk->Error) {
    // A time-out or an unreadable file system shows nothing; anything
    // else is a failure of the program.
    if (!IsFolderReadError(walk->Error) && !IsWalkCancelled(walk->Error)) std::rethrow_exception(walk->Error);
    co_return;
  }
  const QStringList found = walk->Found;
  if (!alive) co_return;

  // 5-6. The banner. Its text announces HasNewFolders too, so a binding to
  // it sees the text that is really there.
  m_newFolders = found;
  m_newFoldersRecent = recent;
  RaisePropertyChanged(QStringLiteral("HasNewFolders"));
  if (found.isEmpty()) co_return;
  const QString place = roots.size() == 1 ? RecentFolderItem::LastName(roots.front()) : QStringLiteral("your archive");
  SetNewFoldersText(QString::number(found.size()) + QStringLiteral(" folder") + Plural(found.size()) +
                    QStringLiteral(" in ") + place + QStringLiteral(" gained frames since you scanned it on ") +
                    DayAndMonth(recent.Scanned) + QStringLiteral("."));
}

QCoro::Task<> MainViewModel::ScanNewFoldersAsync() {
  // Nothing to scan; or a scan under way, which would refuse this one:
  // the banner stays for later.
  if (m_newFolders.isEmpty() || m_isRunning) co_return;

  // Put the new folders in the folder box, alone, and hide the banner.
  const std::optional<RecentFolder> noted = m_newFoldersRecent;
  SetFolderPath(m_newFolders.join(QStringLiteral("; ")));
  SetScanSubfolders(false);
  DismissNewFolders();

  // Scan them and wait for the end.
  const QPointer<MainViewModel> alive(this);
  const ScanEnd end = co_await ScanForEndAsync();
  if (!alive) co_return;

  // Only a scan that went through moves the searched set's time: after a
  // refused, stopped or failed one the same folders are offered again at
  // the next start.
  if (end != ScanEnd::Completed || !noted) co_return;
  QList<RecentFolder>& recent = m_settings.RecentFolders;
  auto found = std::find(recent.begin(), recent.end(), *noted);
  if (found == recent.end()) {
    // When only the archive's root gained frames, the scan remembered that
    // folder without its subfolders in place of the archive's entry; the
    // archive's entry comes back there, so the search keeps watching it.
    found = std::find_if(recent.begin(), recent.end(), [&](const RecentFolder& entry) {
      return FrameFiles::SameFolders(entry.Path, noted->Path);
    });
    if (found == recent.end()) co_return;
    *found = *noted;
  }
  found->Scanned = LocalDateTime::Now();
  m_settings.Save();
}

void MainViewModel::DismissNewFolders() {
  m_newFolders = QStringList();
  // The text's setter announces HasNewFolders when the text changes.
  if (!SetNewFoldersText(QString())) RaisePropertyChanged(QStringLiteral("HasNewFolders"));
}

// --- Picked folders ---------------------------------------------------------------------------

void MainViewModel::ApplyPickedFolders(const QStringList& paths) {
  if (paths.isEmpty()) return;
  QStringList leftOut;
  QStringList taken;
  SortPicked(paths, taken, leftOut);
  QString ready;
  if (!taken.isEmpty()) {
    // The folders already there first, each once (ordinal).
    QStringList folders = FrameFiles::SplitFolders(m_folderPath);
    for (const QString& path : std::as_const(taken)) {
      const bool known = std::any_of(folders.cbegin(), folders.cend(),
                                     [&path](const QString& f) { return FrameFiles::PathComparer::Equal(f, path); });
      if (!known) folders << path;
    }
    SetFolderPath(folders.join(QStringLiteral("; ")));
    // Only the chosen folders: subfolders off.
    const bool subfoldersWereOn = m_scanSubfolders;
    SetScanSubfolders(false);
    // Say what is ready to scan.
    ready = QString::number(FrameFiles::SplitFolders(m_folderPath).size()) +
            QStringLiteral(" folders ready to scan.");
    if (subfoldersWereOn) ready += QStringLiteral(" Subfolders turned off so only the ticked folders are scanned.");
  }
  if (leftOut.isEmpty()) {
    SetStatus(ready, false);
  } else {
    SetStatus(LeftOutText(leftOut), true);
  }
}

void MainViewModel::ApplyBrowsedFolders(const QStringList& paths) {
  QStringList leftOut;
  QStringList taken;
  SortPicked(paths, taken, leftOut);
  if (!taken.isEmpty()) SetFolderPath(taken.join(QStringLiteral("; ")));
  if (!leftOut.isEmpty()) SetStatus(LeftOutText(leftOut), true);
}

// --- Commands -----------------------------------------------------------------------------------

AsyncCommand* MainViewModel::ScanNewFoldersCommand() {
  return CommandOnce(m_scanNewFoldersCommand,
                     [this] { return new AsyncCommand([this] { return ScanNewFoldersAsync(); }, {}, this); });
}

Command* MainViewModel::DismissNewFoldersCommand() {
  return CommandOnce(m_dismissNewFoldersCommand,
                     [this] { return new Command([this] { DismissNewFolders(); }, {}, this); });
}

}  // namespace Brannic::App::ViewModels
