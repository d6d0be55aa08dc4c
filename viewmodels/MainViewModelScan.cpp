// The scan run of the main view model: listing, the measuring loop, the
// drain into rows, the closing status; and what the frames table needs
// around it (summary, Clear, selection, Include anyway / Leave out).

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include "engine/base/Error.h"
#include "sessions/UserNumbers.h"
#include "storage/FrameFiles.h"
#include "storage/NativePaths.h"
#include "viewmodels/FireAndForget.h"
#include "viewmodels/FolderWalks.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/ScanRun.h"

namespace Brannic::App::ViewModels {

namespace {

QString Plural(long long count) { return count == 1 ? QString() : QStringLiteral("s"); }

// `Frames` of n: "12 frames", "1 frame".
QString FramesText(long long count) { return UserNumbers::Grouped(count) + QStringLiteral(" frame") + Plural(count); }

// Listed paths are texts that keep every byte of the file's name (also names
// that are not UTF-8), and rows hold the bytes: these convert between the two.
QString Decoded(const std::string& path) { return NativePaths::Decode(path); }

std::string Encoded(const QString& path) { return NativePaths::Encode(path); }

// Sorts rows by path, ordinal as paths compare everywhere (UTF-16 code unit
// by code unit), each path decoded once.
void SortByPath(MainViewModel::RowList& rows) {
  // std::move(row) is only a cast here, so the path is still readable while its key is decoded.
  // The row itself is moved when the pair is built, which leaves `rows` holding empty pointers
  // until the last loop puts them back.
  std::vector<std::pair<QString, MainViewModel::RowPtr>> keyed;
  keyed.reserve(rows.size());
  for (MainViewModel::RowPtr& row : rows) keyed.emplace_back(Decoded(row->Result().Path), std::move(row));
  // Stable, so rows with equal paths keep their earlier order.
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return FrameFiles::PathComparer()(a.first, b.first); });
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = std::move(keyed[i].second);
}

}  // namespace

// --- Start, listing, measuring, end --------------------------------------------------------

QCoro::Task<> MainViewModel::ScanAsync() { co_await ScanForEndAsync(); }

// Runs one scan and tells how it ended. RunScanAsync does the work and returns whether measuring
// reached its closing status; the kind of end is then read from m_run, its stop request and the
// error flag.
QCoro::Task<MainViewModel::ScanEnd> MainViewModel::ScanForEndAsync() {
  if (m_isRunning) co_return ScanEnd::Refused;
  // Kept to recognise a refusal: RunScanAsync replaces m_run only after its folder checks have
  // passed.
  const std::shared_ptr<ScanRun> before = m_run;
  const QPointer<MainViewModel> alive(this);
  bool finished = false;
  try {
    finished = co_await RunScanAsync();
  } catch (...) {
    // The members below are gone with the view model, so the error is passed on without touching
    // them.
    if (!alive) throw;
    // An unexpected error must not leave the run on (every later Scan would
    // do nothing). No drain here: the drain may be what failed; the next run
    // starts with a queue of its own.
    const std::exception_ptr error = std::current_exception();
    // Workers may still be measuring for this run; the stop request keeps them from carrying on
    // unattended.
    if (m_run) m_run->Stop.request_stop();
    m_drainTimer->stop();
    SetIsRunning(false);
    SetIsCancelling(false);
    SetStatus(QStringLiteral("The scan stopped on an unexpected error: ") + ErrorMessage(error), true);
    throw;
  }
  // The view model went while the run's workers were under way (its
  // destructor stopped them).
  if (!alive) co_return ScanEnd::Stopped;
  // A run refused before it started made no run of its own; an early end
  // states its reason last.
  const ScanEnd end = m_run == before            ? ScanEnd::Refused
                      : m_run->Stop.stop_requested() ? ScanEnd::Stopped
                      : m_isError                    ? ScanEnd::Failed
                                                     : ScanEnd::Completed;
  // After IsRunning went off; a direct Scan or a Clear may overtake it.
  if (finished) co_await FindSessionFilesAsync();
  // Worked out before the session file search, during which a new scan could replace m_run.
  // Returning the local also touches no member after that wait.
  co_return end;
}

// Ends a run that never reached measuring. The status comes last because ScanForEndAsync reads the
// error flag it leaves: an early end without an error, such as "Already scanned", counts as
// Completed.
void MainViewModel::StopRun(const QString& text, bool isError) {
  SetIsRunning(false);
  SetIsCancelling(false);
  SetStatus(text, isError);
}

// Returns true when measuring came to its closing status, also for a stopped run, and false for a
// refusal or an early end. Errors that are not about reading a folder are thrown to
// ScanForEndAsync, which switches the run off.
QCoro::Task<bool> MainViewModel::RunScanAsync() {
  // The folders.
  const QStringList folders = FrameFiles::SplitFolders(m_folderPath);
  QStringList missing;
  for (const QString& folder : folders) {
    if (!FrameFiles::FolderExists(folder)) missing << NativePaths::Display(folder);
  }
  if (folders.isEmpty() || !missing.isEmpty()) {
    SetStatus(folders.isEmpty() ? QStringLiteral("Choose a folder first.")
                                : QStringLiteral("Folder not found: ") + missing.join(QStringLiteral("; ")),
              true);
    co_return false;
  }

  // The run starts.
  const QString folderSet = folders.join(QStringLiteral("; "));
  // Read once, so ticking the box during the listing changes neither the run nor what is
  // remembered about it.
  const bool subfolders = m_scanSubfolders;
  auto run = std::make_shared<ScanRun>();
  run->Folders = folders;
  run->Subfolders = subfolders;
  m_run = run;
  ++m_sessionTicket;
  SetIsCancelling(false);
  SetIsRunning(true);
  SetProgress(0);
  SetStatus(subfolders ? QStringLiteral("Looking for FITS and XISF frames in the folders and their subfolders…")
                       : QStringLiteral("Looking for FITS and XISF frames…"),
            false);

  // 4-6. Listing, raced against the stop. The view model's destructor stops
  // the run too, and then nobody is left to tell.
  const QPointer<MainViewModel> alive(this);
  // The local `run` shares ownership, so it stays usable after the wait even if the view model is
  // gone. Hence `alive` is tested before any member is read.
  co_await StartRunStep(run, m_workers, &ListFrames);
  if (!alive) co_return false;
  if (run->Stop.stop_requested()) {
    // The listing finishes on its own; its result is ignored.
    StopRun(QStringLiteral("Cancelled while looking for frames - nothing was scanned."), false);
    co_return false;
  }
  if (const std::exception_ptr failure = run->Failure()) std::rethrow_exception(failure);
  if (run->ListingError) {
    // A folder that cannot be read is an ordinary outcome and becomes a status; other listing
    // errors are treated as failures of the program.
    if (!IsFolderReadError(run->ListingError)) std::rethrow_exception(run->ListingError);
    StopRun(QStringLiteral("Could not list the folder: ") + ErrorMessage(run->ListingError), true);
    co_return false;
  }

  // Processing products out, the rest by path.
  QStringList files;
  files.reserve(run->Listed.size());
  for (const QString& path : std::as_const(run->Listed)) {
    if (!FrameFiles::IsProcessingProduct(path)) files << path;
  }
  // Taken before the list is emptied below: 50 listed files with 42 left give 8 for the closing
  // status.
  const long long processed = run->Listed.size() - files.size();
  run->Listed = QStringList();
  std::sort(files.begin(), files.end(), FrameFiles::PathComparer());

  // Remember the folders when they hold frames; otherwise stop here.
  if (!files.isEmpty()) RememberRecent(folderSet, subfolders, static_cast<int>(files.size()));
  if (files.isEmpty()) {
    StopRun(folders.size() == 1 ? QStringLiteral("No FITS or XISF frames in that folder.")
                                : QStringLiteral("No FITS or XISF frames in those folders."),
            true);
    co_return false;
  }

  // Known calibration frames.
  const auto beforeCalibration = files.size();
  // DrainPending fills this set with files that turned out to be calibration frames, so a second
  // scan of the folder need not read them again.
  files.removeIf([this](const QString& path) { return m_calibrationPaths.contains(path); });
  const long long calibrationRemoved = beforeCalibration - files.size();
  if (files.isEmpty()) {
    StopRun(QStringLiteral("Only calibration frames (darks, flats, bias) there - nothing to upload."), false);
    co_return false;
  }

  // Frames already in the table without error.
  std::unordered_set<QString> readable;
  for (const RowPtr& row : m_allRows) {
    // Rows with an error are left out of the set on purpose: their files stay in the run and get
    // another try.
    if (row->IsReadable()) readable.insert(Decoded(row->Result().Path));
  }
  const auto beforeAlready = files.size();
  files.removeIf([&readable](const QString& path) { return readable.contains(path); });
  const long long already = beforeAlready - files.size();
  if (files.isEmpty()) {
    StopRun(QStringLiteral("Already scanned - all ") + QString::number(already) + QStringLiteral(" frame") +
                (already == 1 ? QStringLiteral(" is") : QStringLiteral("s are")) +
                QStringLiteral(" in the table. Clear to scan afresh."),
            false);
    co_return false;
  }

  // Unreadable rows whose files are listed again.
  std::vector<std::string> encoded;
  encoded.reserve(static_cast<std::size_t>(files.size()));
  for (const QString& path : std::as_const(files)) encoded.push_back(Encoded(path));
  {
    // Rows keep their paths as bytes, so the lookup uses the encoded paths rather than the decoded
    // texts.
    const std::unordered_set<std::string> remaining(encoded.begin(), encoded.end());
    // The old rows stay in the table for now. DrainPending swaps one out when the new result for
    // its path arrives, so a stopped run loses no row.
    m_rereadRows.clear();
    for (const RowPtr& row : m_allRows) {
      if (remaining.contains(row->Result().Path)) m_rereadRows.emplace(row->Result().Path, row);
    }
  }
  // Rows this run will not touch: 100 in the table with 3 to be read again gives 97.
  const long long kept = static_cast<long long>(m_allRows.size() - m_rereadRows.size());

  // 13-15. Measuring starts.
  SetStatus(QStringLiteral("Measuring ") + UserNumbers::Grouped(files.size()) + QStringLiteral(" frames…"), false);
  // `encoded` is empty after this move, so the total below is counted from the run's own list.
  run->Files = std::move(encoded);
  // DrainPending drops results that carry another generation.
  run->Generation = ++m_scanGeneration;
  // The run gets its own copy of the options, and the closing status reads this one, so a change
  // made while measuring does not alter what is reported.
  run->MeasureStars = m_measureStars;
  run->Cache = m_cache;
  run->BeforeHandOver = BeforeFrameHandedOver;
  m_calibrationSkipped = 0;
  m_scanStarted = Now ? Now() : QDateTime::currentDateTimeUtc();
  m_totalCount = static_cast<int>(run->Files.size());
  m_drainTimer->start();

  // 16-17. The loop on its own threads, raced against the stop.
  co_await StartRunStep(run, m_workers, &MeasureFrames);
  if (!alive) co_return false;
  if (const std::exception_ptr failure = run->Failure()) std::rethrow_exception(failure);

  // End of the run.
  const bool cancelled = run->Stop.stop_requested();
  // The timer stops first; then one final drain takes whatever is still queued, without the limit
  // per tick. Both come before the counting, which needs the complete table.
  m_drainTimer->stop();
  DrainPending(true);
  // After a stop, these are the rows whose files were not reached again. They must be counted
  // before the map is cleared.
  const long long rereadLeft = static_cast<long long>(m_rereadRows.size());
  m_rereadRows.clear();
  // Results arrive in the order they are finished, so the rows are put in path order once, at the
  // end.
  SortByPath(m_allRows);
  ReplaceRows(m_allRows);
  HandOverUploadable(true);
  UpdateSummary();
  SetIsRunning(false);
  SetIsCancelling(false);
  long long unreadable = 0;
  long long lights = 0;
  // These counts cover the whole table, including rows from earlier scans.
  for (const RowPtr& row : m_allRows) {
    if (!row->IsReadable()) ++unreadable;
    else if (row->IsLight()) ++lights;
  }
  RebuildSessions();

  // Rows made by this run. With 97 kept and 3 to read again, a stop after 1 of those and 4 new
  // files leaves 97 + 2 + 5 = 104 rows, and 104 - 97 - 2 = 5. Calibration frames make no row and
  // are not in this number.
  const long long thisRun = static_cast<long long>(m_allRows.size()) - kept - rereadLeft;
  const long long done = run->Done.load();
  const long long known = run->Known.load();
  QStringList parts;
  if (cancelled) {
    parts << QStringLiteral("Stopped after ") + FramesText(thisRun) + QStringLiteral(" of ") +
                 UserNumbers::Grouped(m_totalCount);
  } else if (kept < 1) {
    parts << (run->MeasureStars ? QStringLiteral("Measured") : QStringLiteral("Read the headers of")) +
                 QStringLiteral(" ") + UserNumbers::Grouped(lights) + QStringLiteral(" light frame") + Plural(lights);
  } else {
    parts << QStringLiteral("Added ") + FramesText(thisRun) + QStringLiteral(" - ") + UserNumbers::Grouped(lights) +
                 QStringLiteral(" light frames in all");
  }
  if (known > 0) {
    // Done includes the known frames: 120 done with 90 known reads "30 new, 90 known from earlier
    // scans".
    parts << (done == known ? QStringLiteral("all known from earlier scans")
                            : UserNumbers::Grouped(done - known) + QStringLiteral(" new, ") +
                                  UserNumbers::Grouped(known) + QStringLiteral(" known from earlier scans"));
  }
  if (unreadable > 0) parts << UserNumbers::Grouped(unreadable) + QStringLiteral(" could not be read");
  // Adds those met while measuring to those recognised by path before it began.
  const long long calibration = m_calibrationSkipped + calibrationRemoved;
  if (calibration > 0) {
    parts << UserNumbers::Grouped(calibration) + QStringLiteral(" calibration frame") + Plural(calibration) +
                 QStringLiteral(" (darks, flats, bias) skipped");
  }
  if (processed > 0) parts << UserNumbers::Grouped(processed) + QStringLiteral(" stacked or processed files skipped");
  QString ending = QStringLiteral(".");
  if (cancelled) {
    // With a cache the finished frames need not be read again; without one no such promise is
    // made.
    ending = m_cache ? QStringLiteral(". Scan again to carry on - the finished frames are not read again.")
                     : QStringLiteral(". Scan again to finish the rest.");
  }
  SetStatus(parts.join(QStringLiteral(" · ")) + ending, false);
  co_return true;
}

// Only asks for the stop; RunScanAsync notices it after its current wait and closes the run. The
// cancelling flag goes on first, because it keeps DrainPending from writing its progress over
// "Stopping…".
void MainViewModel::Cancel() {
  if (!m_isRunning || !m_run) return;
  SetIsCancelling(true);
  SetStatus(QStringLiteral("Stopping…"), false);
  m_run->Stop.request_stop();
}

// --- Drain --------------------------------------------------------------------------------

int MainViewModel::DoneCount() const { return m_run ? m_run->Done.load() : 0; }
int MainViewModel::KnownCount() const { return m_run ? m_run->Known.load() : 0; }

// Moves finished results from the run's queue into the table, then updates progress, status and
// summary. An ordinary call stops at kRowsPerTick new rows to stay short; `final` empties the
// queue. Calibration frames do not count towards the limit.
void MainViewModel::DrainPending(bool final) {
  QElapsedTimer took;
  if (DrainObserved) took.start();
  RowList made;
  RowList replaced;
  if (m_run) {
    PendingResult item;
    while ((final || static_cast<int>(made.size()) < kRowsPerTick) && m_run->Queue.TryPop(item)) {
      if (item.Generation != m_scanGeneration) continue;
      // Looked up before the result is moved into its row below. Erasing the entry also makes the
      // map's final size the number of rows not read again.
      if (const auto found = m_rereadRows.find(item.Result.Path); found != m_rereadRows.end()) {
        replaced.push_back(found->second);
        m_rereadRows.erase(found);
      }
      // A failed read gets a row too, so the user sees it and a later scan can retry it.
      if (item.Result.Error.has_value() || item.Result.IsLightFrame()) {
        made.push_back(std::make_shared<FrameRow>(std::move(item.Result), std::move(item.GuessedTarget)));
      } else {
        ++m_calibrationSkipped;
        m_calibrationPaths.insert(Decoded(item.Result.Path));
      }
    }
  }
  if (!replaced.empty()) {
    // Rows read again leave in one batch.
    const std::unordered_set<const FrameRow*> gone = [&replaced] {
      std::unordered_set<const FrameRow*> rows;
      for (const RowPtr& row : replaced) rows.insert(row.get());
      return rows;
    }();
    std::erase_if(m_allRows, [&gone](const RowPtr& row) { return gone.contains(row.get()); });
    m_rows->RemoveAll(gone);
  }
  // m_allRows and the table model must gain and lose the same rows, so each change is made to
  // both.
  m_allRows.insert(m_allRows.end(), made.begin(), made.end());
  m_rows->Append(made);

  const int done = DoneCount();
  const int known = KnownCount();
  // Counts what the workers finished, which can be ahead of the rows shown: 30 of 120 gives 25.
  // The test avoids a division by zero.
  SetProgress(m_totalCount < 1 ? 0.0 : done * 100.0 / m_totalCount);
  if (m_isRunning && !m_isCancelling) {
    QString text = (m_measureStars ? QStringLiteral("Measuring") : QStringLiteral("Reading")) +
                   QStringLiteral(" frames… ") + UserNumbers::Grouped(done) + QStringLiteral(" of ") +
                   UserNumbers::Grouped(m_totalCount);
    if (known >= 1) text += QStringLiteral(" (") + UserNumbers::Grouped(known) + QStringLiteral(" known from earlier scans)");
    SetStatus(text + TimeLeft(), false);
  }
  if (!made.empty()) UpdateSummary();
  if (DrainObserved) DrainObserved(final, static_cast<int>(made.size()), took.nsecsElapsed() / 1e6);
}

QString MainViewModel::TimeLeft() const {
  // The same clock that stamped m_scanStarted, so a replaced Now governs both ends of the measured
  // time.
  const QDateTime now = Now ? Now() : QDateTime::currentDateTimeUtc();
  const double elapsed = m_scanStarted.isValid() ? m_scanStarted.msecsTo(now) / 1000.0 : 0.0;
  return TimeLeftText(DoneCount(), m_totalCount, elapsed);
}

QString MainViewModel::TimeLeftText(int done, int total, double elapsedSeconds) {
  const int remaining = total - done;
  // Too few frames or seconds give a wild estimate, so nothing is shown yet.
  if (done < 10 || elapsedSeconds < 5 || remaining <= 0) return QString();
  // Average time per finished frame times the frames left: 40 of 200 in 60 s is 1.5 s each, so 160
  // more take 240 s, shown as "about 4 min left". Minutes are rounded up, so 61 s reads as 2 min.
  const double estimate = elapsedSeconds / done * remaining;
  if (estimate < 60) return QStringLiteral(" · under a minute left");
  if (estimate < 3600) {
    return QStringLiteral(" · about ") + QString::number(static_cast<long long>(std::ceil(estimate / 60))) +
           QStringLiteral(" min left");
  }
  return QStringLiteral(" · about ") + UserNumbers::Trimmed(estimate / 3600, 1) + QStringLiteral(" h left");
}

// --- Table ------------------------------------------------------------------------------------

void MainViewModel::ReplaceRows(const RowList& rows) {
  // The two notices must enclose the reset, so listeners hear of the change both before and after
  // it.
  RaisePropertyChanging(KnownProperty::Rows);
  m_rows->Reset(rows);
  RaisePropertyChanged(KnownProperty::Rows);
  if (m_clearScanCommand != nullptr) m_clearScanCommand->RaiseCanExecuteChanged();
}

void MainViewModel::UpdateSummary() {
  RaisePropertyChanged(QStringLiteral("HasFrames"));
  if (m_allRows.empty()) {
    SetFrameSummary(QString());
    return;
  }
  long long lights = 0;
  long long unreadable = 0;
  for (const RowPtr& row : m_allRows) {
    if (!row->IsReadable()) ++unreadable;
    else if (row->IsLight()) ++lights;
  }
  QString text = UserNumbers::Grouped(lights) + QStringLiteral(" light frame") + Plural(lights);
  if (unreadable > 0) text += QStringLiteral(" · ") + UserNumbers::Grouped(unreadable) + QStringLiteral(" unreadable");
  SetFrameSummary(text);
}

bool MainViewModel::CanClearScan() const { return !m_isRunning && !m_allRows.empty(); }

// Passes on the readable light frames. Left-out ones are included, as neither test looks at that
// state. The account gets its copy first because the list is then moved into the Upload tab.
void MainViewModel::HandOverUploadable(bool toAccount) {
  RowList uploadable;
  for (const RowPtr& row : m_allRows) {
    if (row->IsLight() && row->IsReadable()) uploadable.push_back(row);
  }
  if (toAccount) m_publish->SetFrames(uploadable);
  m_batch->SetFrames(std::move(uploadable));
  m_batch->Rebuild();
}

void MainViewModel::ClearScan() {
  ++m_sessionTicket;
  // Emptied before the calls below, which build the sessions, uploads and summary from it.
  m_allRows.clear();
  // Forgotten too, so a fresh scan reads those files again instead of skipping them by path.
  m_calibrationPaths.clear();
  RebuildSessions();
  ReplaceRows({});
  HandOverUploadable(true);
  m_batch->SetSessionFiles(nullptr);
  DismissSessionFiles();
  UpdateSummary();
  if (m_clearScanCommand != nullptr) m_clearScanCommand->RaiseCanExecuteChanged();
  SetStatus(QStringLiteral("Cleared. Choose a folder and press Scan."), false);
}

void MainViewModel::SetFrameSelection(RowList rows) {
  m_selectedFrames = std::move(rows);
  if (m_includeAnywayCommand != nullptr) m_includeAnywayCommand->RaiseCanExecuteChanged();
  if (m_leaveOutCommand != nullptr) m_leaveOutCommand->RaiseCanExecuteChanged();
}

// One fitting row is enough. A mixed selection can therefore allow both commands, and
// SetForceInclude passes over the rows that do not fit.
bool MainViewModel::CanIncludeAnyway() const {
  return std::any_of(m_selectedFrames.begin(), m_selectedFrames.end(), [](const RowPtr& row) { return row->IsLeftOut(); });
}

bool MainViewModel::CanLeaveOut() const {
  return std::any_of(m_selectedFrames.begin(), m_selectedFrames.end(),
                     [](const RowPtr& row) { return row->ForceInclude(); });
}

void MainViewModel::SetForceInclude(bool include) {
  long long changed = 0;
  for (const RowPtr& row : m_selectedFrames) {
    // Rows without a reason to be left out, or already in the wanted state, are skipped: 5
    // selected with 2 that change reports "2 frames".
    if (row->LeftOutReason().has_value() && row->ForceInclude() != include) {
      row->SetForceInclude(include);
      ++changed;
    }
  }
  if (changed == 0) return;
  // The account's list is not sent again, because this choice does not change which rows are light
  // and readable; the Upload tab still has to rebuild.
  HandOverUploadable(false);
  RebuildSessions();
  if (m_includeAnywayCommand != nullptr) m_includeAnywayCommand->RaiseCanExecuteChanged();
  if (m_leaveOutCommand != nullptr) m_leaveOutCommand->RaiseCanExecuteChanged();
  if (include) {
    SetStatus(FramesText(changed) + QStringLiteral(" will be uploaded although ") +
                  (changed == 1 ? QStringLiteral("it looks") : QStringLiteral("they look")) + QStringLiteral(" stacked."),
              false);
  } else {
    SetStatus(FramesText(changed) + QStringLiteral(" left out again."), false);
  }
}

// `frames` is counted before known calibration frames and frames already in the table are taken
// out, so it describes the folder rather than the run.
void MainViewModel::RememberRecent(const QString& folderSet, bool subfolders, int frames) {
  FrameFiles::RememberRecent(m_settings.RecentFolders, folderSet, subfolders, frames);
  m_settings.Save();
}

}  // namespace Brannic::App::ViewModels
