/*
 * Holds the state behind the main window: status line, visible surface, settings, stored scans,
 * and the crash and confirm overlays. Setters announce their change, and some also save it to the
 * settings through a hook. Commands are created on first request and forward to the plain methods
 * here. Work on the scan cache runs on tracked workers; the coroutines keep the cache alive by a
 * local copy and check a guarded pointer before touching this object again. Deleting the stored
 * scans passes through the confirm overlay, which holds one pending action at a time.
 */
#include "viewmodels/MainViewModel.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include "sessions/UserNumbers.h"
#include "storage/CrashReports.h"
#include "storage/SyncPaths.h"
#include "storage/UserFiles.h"
#include "viewmodels/FireAndForget.h"
#include "viewmodels/ScanRun.h"

namespace Brannic::App::ViewModels {

namespace {

// The size shown while no cache is open and the check whether there is anything to delete both go
// by this path.
QString ScansDbPath() { return Sync::SyncPaths::LocalDirectory() + QStringLiteral("/scans.db"); }

// Bytes of the stored scans on disk when no cache is open: the database file
// and its write-ahead log, each when it exists.
std::int64_t ScansDbBytes() {
  const QFileInfo db(ScansDbPath());
  // A missing database gives 0, which StoredScansText words as "Nothing stored."
  if (!db.exists()) return 0;
  const QFileInfo wal(ScansDbPath() + QStringLiteral("-wal"));
  // Writes can sit in the log before they reach the database file, so the database alone could
  // understate the space used.
  return db.size() + (wal.exists() ? wal.size() : 0);
}

QString Plural(long long count) { return count == 1 ? QString() : QStringLiteral("s"); }

}  // namespace

MainViewModel::MainViewModel(AppSettings& settings, QObject* parent)
    : ObservableObject(parent),
      m_settings(settings),
      m_statusText(QStringLiteral("Choose a folder of FITS or XISF frames and press Scan.")),
      m_workers(std::make_shared<WorkerTracker>()) {
  // Initial values; the tables start empty.
  m_rows = new FrameRowsModel(this);
  CreateSessionsModel();
  m_drainTimer = new QTimer(this);
  // Setting the interval does not start the timer; it ticks only after a start().
  m_drainTimer->setInterval(kDrainIntervalMs);
  connect(m_drainTimer, &QTimer::timeout, this, [this] { DrainPending(false); });
  // The account (the service connection; a saved sign-in starts its
  // validation).
  m_publish = new PublishViewModel({}, this);
  // Choices from the settings, without notices.
  m_scanSubfolders = m_settings.ScanSubfolders;
  // The fields are assigned directly because the setters would run their hooks: SetUiScale would
  // mark the scale as picked by the user, and the others would save back what was just read.
  m_uiScale = m_settings.UiScale;
  m_keepScans = m_settings.KeepScans;
  m_measureStars = m_settings.MeasureStars;
  m_welcomeVisible = m_settings.ShowWelcome;
  // One setting feeds two fields: whether the welcome is showing now, and the choice that
  // DismissWelcome stores for the next start.
  m_showWelcomeOnStartup = m_settings.ShowWelcome;
  // The scan cache, while stored scans are on.
  if (m_keepScans) m_cache = ScanCache::TryOpen();
  // The Upload tab, sending through the account's client; what it asks
  // to create is confirmed in the confirm overlay, never destructive. (The
  // end of an upload rebuilding the sessions table is subscribed here too.)
  CreateBatch();
  // Has to follow both the creation of the account model, whose client it passes on, and
  // CreateBatch, which provides m_batch.
  m_batch->SetRecordServices(m_publish->Client(), Sync::PlaceLookup::Shared());
  // The Add-multiple picker, whose accept fills the folder text; the
  // recent-folders list it sits beside starts empty.
  m_folderPicker = new FolderPickerViewModel(
      m_settings, [this](const QStringList& paths) { ApplyPickedFolders(paths); }, m_workers, this);
  m_recentFolders = new RecentFoldersModel(this);
  // A completed browser sign-in shows the Upload surface.
  connect(m_publish, &PublishViewModel::SignedIn, this, [this] { ShowUpload(); });
  // Every change the Upload tab announces refreshes the bulk card.
  StartBulkCard();
  // Crash reports.
  StartCrashReports();
  // The getting-started guide.
  StartGuide();
  // The search for folders that gained frames since their last scan, not
  // awaited.
  FireAndForget(CheckForNewFoldersAsync());
}

// The body asks a current run to stop but does not wait for it; waiting is the job of JoinWorkers.
MainViewModel::~MainViewModel() {
  // Running workers keep their run and the cache alive by shared ownership;
  // stop them so they start no further frame.
  if (m_run) m_run->Stop.request_stop();
}

// Blocks until this model's tracked work is idle, then until the Upload tab's is. It requests no
// stop itself, so work that was not stopped before is waited out.
void MainViewModel::JoinWorkers() {
  m_workers->WaitIdle();
  m_batch->JoinWorkers();
}

// --- Status -------------------------------------------------------------------

// The status line speaks with the frame rows' colours.
const QColor& MainViewModel::ErrorBrush() { return FrameRow::ErrorBrush(); }

const QColor& MainViewModel::NormalBrush() { return FrameRow::NeutralBrush(); }

QColor MainViewModel::StatusBrush() const { return m_isError ? ErrorBrush() : NormalBrush(); }

// Text and error flag are set together, so an ordinary message also clears the error colour of the
// one before. StatusBrush is computed from the flag and is announced with it.
void MainViewModel::SetStatus(const QString& text, bool isError) {
  Set(m_statusText, text, KnownProperty::StatusText);
  Set(m_isError, isError, KnownProperty::IsError, {KnownProperty::StatusBrush});
}

// --- Plain properties ---------------------------------------------------------------

QAbstractItemModel* MainViewModel::RowsModel() const { return m_rows; }

void MainViewModel::SetFolderPath(const QString& value) { Set(m_folderPath, value, KnownProperty::FolderPath); }

void MainViewModel::SetScanSubfolders(bool value) {
  // The hook writes the choice through to the settings at once; no later step saves it.
  SetWithHook(m_scanSubfolders, value, KnownProperty::ScanSubfolders, {}, [this](bool now) {
    m_settings.ScanSubfolders = now;
    m_settings.Save();
  });
}

void MainViewModel::SetMeasureStars(bool value) {
  SetWithHook(m_measureStars, value, KnownProperty::MeasureStars, {}, [this](bool now) {
    m_settings.MeasureStars = now;
    m_settings.Save();
  });
}

void MainViewModel::SetShowEveryFrame(bool value) { Set(m_showEveryFrame, value, KnownProperty::ShowEveryFrame); }

// Whether stored scans may be switched, cleared or deleted depends on a run being active, so the
// property and the two commands are refreshed together with the flag.
void MainViewModel::SetIsRunning(bool value) {
  Set(m_isRunning, value, KnownProperty::IsRunning, {KnownProperty::CanChangeKeepScans},
      {m_clearScanCommand, m_deleteStoredScansCommand});
}

void MainViewModel::SetIsCancelling(bool value) { Set(m_isCancelling, value, KnownProperty::IsCancelling); }
void MainViewModel::SetProgress(double value) { Set(m_progress, value, KnownProperty::Progress); }
void MainViewModel::SetFrameSummary(const QString& value) { Set(m_frameSummary, value, KnownProperty::FrameSummary); }

void MainViewModel::SetSessionFilesText(const QString& value) {
  // HasSessionFilesText has no setter of its own and must be announced from here.
  SetWithHook(m_sessionFilesText, value, KnownProperty::SessionFilesText, {},
              [this](const QString&) { RaisePropertyChanged(QStringLiteral("HasSessionFilesText")); });
}

void MainViewModel::SetIsAskingSessionFiles(bool value) {
  Set(m_isAskingSessionFiles, value, KnownProperty::IsAskingSessionFiles);
}

// --- Surfaces, scale, welcome ---------------------------------------------------------

void MainViewModel::SetIsUploadSurface(bool value) {
  // One flag stands for both surfaces, so they cannot both be in front; the Frames side is
  // announced along with it.
  Set(m_isUploadSurface, value, KnownProperty::IsUploadSurface, {KnownProperty::IsFramesSurface});
}

void MainViewModel::ShowFrames() { SetIsUploadSurface(false); }
void MainViewModel::ShowUpload() { SetIsUploadSurface(true); }

QList<double> MainViewModel::UiScaleOptions() { return {1.0, 1.25, 1.5, 1.75, 2.0}; }

void MainViewModel::SetUiScale(double value) {
  SetWithHook(m_uiScale, value, KnownProperty::UiScale, {KnownProperty::UiScaleTransform},
              [this](double now) { OnUiScaleChanged(now); });
}

// Applies a scale the program worked out, unless the user has ever picked one. The flag is raised
// around the setter so that OnUiScaleChanged skips the save: an automatic 1.25 changes the display
// but leaves the settings alone, while a user's 1.5 is stored and ends automatic scaling from then
// on.
void MainViewModel::ApplyAutoUiScale(double scale) {
  if (m_settings.UiScalePicked) return;
  m_suppressScaleStore = true;
  SetUiScale(scale);
  m_suppressScaleStore = false;
}

void MainViewModel::OnUiScaleChanged(double scale) {
  // Only a scale the user picks is stored; it wins over the automatic one.
  if (m_suppressScaleStore) return;
  m_settings.UiScale = scale;
  m_settings.UiScalePicked = true;
  m_settings.Save();
}

void MainViewModel::SetWelcomeVisible(bool value) { Set(m_welcomeVisible, value, KnownProperty::WelcomeVisible); }

void MainViewModel::SetShowWelcomeOnStartup(bool value) {
  Set(m_showWelcomeOnStartup, value, KnownProperty::ShowWelcomeOnStartup);
}

// The start-up choice is saved only here; SetShowWelcomeOnStartup changes just the field, and
// hiding the welcome through SetWelcomeVisible stores nothing.
void MainViewModel::DismissWelcome() {
  m_settings.ShowWelcome = m_showWelcomeOnStartup;
  m_settings.Save();
  SetWelcomeVisible(false);
}

void MainViewModel::GetStarted() {
  DismissWelcome();
  OpenGuide();
}

// --- Settings overlay, stored scans ---------------------------------------------------

void MainViewModel::SetIsSettingsVisible(bool value) {
  Set(m_isSettingsVisible, value, KnownProperty::IsSettingsVisible);
}

QCoro::Task<> MainViewModel::OpenSettingsAsync() {
  // The overlay opens before the figures are fetched, so it does not wait for the flush and the
  // statistics; the summary fills in afterwards.
  SetIsSettingsVisible(true);
  co_await RefreshStoredScansAsync();
}

void MainViewModel::CloseSettings() { SetIsSettingsVisible(false); }

void MainViewModel::SetKeepScans(bool value) {
  SetWithHook(m_keepScans, value, KnownProperty::KeepScans, {}, [this](bool now) { OnKeepScansChanged(now); });
}

void MainViewModel::OnKeepScansChanged(bool on) {
  m_settings.KeepScans = on;
  m_settings.Save();
  // An open cache is kept. TryOpen can come back empty, so code using m_cache has to test it even
  // while the setting is on.
  if (on && !m_cache) m_cache = ScanCache::TryOpen();
  if (!on && m_cache) {
    // Workers of a stopped run may still hold it; the last holder closes it.
    // Disposing now gives the writer its 5 s and accepts no new writes.
    m_cache->Dispose();
    // Dropping the pointer makes the refresh below take the branch without a cache and measure the
    // files, giving for example "12 MB on disk, not used while this is off."
    m_cache.reset();
  }
  FireAndForget(RefreshStoredScansAsync());
}

void MainViewModel::SetStoredScansSummary(const QString& value) {
  Set(m_storedScansSummary, value, KnownProperty::StoredScansSummary);
}

// Words the summary from the size first, then the cache state, then the frame count. 500,000 bytes
// give "under 1 MB"; 1,610,612,736 bytes are divided by 1,048,576 to 1536, shown as "1,536 MB" in
// an English locale. The frame count is used only with an open cache, as it is not known
// otherwise.
QString MainViewModel::StoredScansText(bool cacheOpen, std::int64_t frames, std::int64_t bytes) {
  if (bytes == 0) return QStringLiteral("Nothing stored.");
  QString size;
  if (bytes < 1048576) {
    size = QStringLiteral("under 1 MB");
  } else {
    // "N0" of a real: grouped, rounded as the culture's formatting rounds.
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    size = locale.toString(static_cast<double>(bytes) / 1048576.0, 'f', 0) + QStringLiteral(" MB");
  }
  if (!cacheOpen) return size + QStringLiteral(" on disk, not used while this is off.");
  if (frames > 0) {
    return UserNumbers::Grouped(frames) + QStringLiteral(" frame") + Plural(frames) + QStringLiteral(" · ") + size +
           QStringLiteral(" on disk.");
  }
  // An open database takes up space even with no frames in it, so a size above 0 still ends here
  // when the count is 0.
  return QStringLiteral("Nothing stored.");
}

QCoro::Task<> MainViewModel::RefreshStoredScansAsync() {
  std::int64_t frames = 0;
  std::int64_t bytes = 0;
  // A local copy, because the setting can be switched off during the waits below and m_cache would
  // then be empty.
  const std::shared_ptr<ScanCache> cache = m_cache;
  // The window may close while the flush or the statistics run; the rest
  // then has nobody to tell.
  const QPointer<MainViewModel> alive(this);
  if (!cache) {
    bytes = ScansDbBytes();
  } else {
    // Flushed first, since statistics taken earlier could miss writes that are still waiting.
    co_await cache->FlushAsync();
    if (!alive) co_return;
    // A named job: GCC 12 mishandles a std::function temporary made from a
    // lambda inside a co_await expression.
    std::function<std::pair<std::int64_t, std::int64_t>()> statsJob = [cache, held = BeforeStoredScansStats] {
      // The hook was copied into the job, so the worker thread reads no member of this object,
      // which may be gone by then.
      if (held) held();
      return cache->Stats();
    };
    const auto stats = co_await OnWorkerAsync(m_workers, std::move(statsJob));
    if (!alive) co_return;
    frames = stats.first;
    bytes = stats.second;
  }
  SetStoredScansSummary(StoredScansText(cache != nullptr, frames, bytes));
  // Whether deleting is possible depends on a file's existence, which no property announces, so
  // the command is prompted here. It is null until it is first requested.
  if (m_deleteStoredScansCommand != nullptr) m_deleteStoredScansCommand->RaiseCanExecuteChanged();
}

// Asks the disk on each call, not the cache, so scans left from when storing was on can be deleted
// after it is switched off.
bool MainViewModel::CanDeleteStoredScans() const { return !m_isRunning && QFileInfo::exists(ScansDbPath()); }

void MainViewModel::DeleteStoredScans() {
  RequestConfirm(QStringLiteral("Delete the stored scans?"),
                 QStringLiteral("Every frame will be read from disk again on its next scan. "
                                "The frames themselves are not touched."),
                 [this] { FireAndForget(DeleteStoredScansAsync()); }, QStringLiteral("Delete"), true);
}

QCoro::Task<> MainViewModel::DeleteStoredScansAsync() {
  std::shared_ptr<ScanCache> cache = m_cache;
  // With storing off there is no cache to clear, so one is opened just for this and never put into
  // m_cache. This coroutine alone must then dispose of it, while a shared cache has to stay open.
  const bool openedHere = !cache;
  if (openedHere) cache = ScanCache::TryOpen();
  if (!cache) co_return;
  const QPointer<MainViewModel> alive(this);
  // There is no check of the guarded pointer between the flush and the clearing, so both steps use
  // only locals. The clearing thus goes through even if the window closes meanwhile.
  const std::shared_ptr<WorkerTracker> workers = m_workers;
  std::exception_ptr failure;
  try {
    co_await cache->FlushAsync();
    std::function<void()> clear = [cache] { cache->Clear(); };  // named, as above
    co_await OnWorkerAsync(workers, std::move(clear));
  } catch (...) {
    // The error is only kept here: reporting it needs this object, whose survival is checked
    // below, and co_await is not allowed inside a handler.
    failure = std::current_exception();
  }
  // A cache opened only for this is closed whoever is left to hear of it.
  if (!alive) {
    if (openedHere) cache->Dispose();
    co_return;
  }
  if (failure) {
    SetStatus(QStringLiteral("Could not delete the stored scans: ") + ErrorMessage(failure), true);
  } else {
    SetStatus(QStringLiteral("Deleted the stored scans."), false);
  }
  // Closed before the refresh, which finds m_cache empty in this case and measures the files on
  // disk instead.
  if (openedHere) cache->Dispose();
  co_await RefreshStoredScansAsync();
}

// --- Crash overlay ------------------------------------------------------------------------

void MainViewModel::SetCrashVisible(bool value) { Set(m_crashVisible, value, KnownProperty::CrashVisible); }

void MainViewModel::StartCrashReports() {
  // Reports raised while the app runs arrive through this callback. It captures this object, so
  // the subscription is held in a member.
  m_crashSubscription = CrashReports::SubscribeReported([this](const QString& path) {
    ShowCrash(path, QStringLiteral("Something went wrong"),
              QStringLiteral("The app hit an error it did not expect and kept running, but what you were doing may "
                             "not have finished. A report was saved; sending it helps get this fixed."));
  });
  // A report left by the previous session is shown with its own wording, because that error ended
  // the app while the callback's did not.
  if (const auto pending = CrashReports::TakePending()) {
    ShowCrash(*pending, QStringLiteral("The app closed unexpectedly last time"),
              QStringLiteral("It hit an error it could not recover from. Your frames were not touched. A report was "
                             "saved; sending it helps get this fixed."));
  }
}

// The texts are filled in before the overlay appears, so it never opens with those of an earlier
// crash. A report arriving while it is open replaces the one shown.
void MainViewModel::ShowCrash(const QString& reportPath, const QString& title, const QString& message) {
  Set(m_crashReportPath, reportPath, KnownProperty::CrashReportPath);
  Set(m_crashTitle, title, KnownProperty::CrashTitle);
  Set(m_crashMessage, message, KnownProperty::CrashMessage);
  SetCrashVisible(true);
}

QString MainViewModel::CrashReportText() const {
  // Read as any file of the user's: without blocking, a regular file only.
  const std::optional<QByteArray> bytes = ReadFileBytes(m_crashReportPath);
  // When the report cannot be read, its path is returned, so the user still has something to pass
  // on.
  if (!bytes) return m_crashReportPath;
  return QString::fromUtf8(*bytes);
}

void MainViewModel::CloseCrash() { SetCrashVisible(false); }

void MainViewModel::OpenCrashFolder() {
  const QString folder = CrashReports::Folder();
  // The system's handler tells no reason when it fails.
  const bool opened = OpenFolder ? OpenFolder(folder) : QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
  if (!opened) SetStatus(QStringLiteral("Could not open ") + folder + QStringLiteral(": no program opened it."), true);
}

// --- Confirm overlay ----------------------------------------------------------------------

void MainViewModel::SetConfirmVisible(bool value) { Set(m_isConfirmVisible, value, KnownProperty::IsConfirmVisible); }

// Stores the action before the overlay shows, so Confirm finds it in place. There is a single
// slot: a second request before an answer replaces the first one's texts and action.
void MainViewModel::RequestConfirm(const QString& title, const QString& message, std::function<void()> action,
                                   const QString& actionText, bool destructive) {
  Set(m_confirmActionText, actionText, KnownProperty::ConfirmActionText);
  Set(m_isConfirmDestructive, destructive, KnownProperty::IsConfirmDestructive);
  Set(m_confirmTitle, title, KnownProperty::ConfirmTitle);
  Set(m_confirmMessage, message, KnownProperty::ConfirmMessage);
  m_pendingConfirm = std::move(action);
  SetConfirmVisible(true);
}

void MainViewModel::Confirm() {
  // The action is taken out, the slot emptied and the overlay hidden before the action runs. An
  // action may itself call RequestConfirm; clearing afterwards would wipe that new request. The
  // explicit null is needed because a moved-from std::function has no specified content.
  std::function<void()> action = std::move(m_pendingConfirm);
  m_pendingConfirm = nullptr;
  SetConfirmVisible(false);
  if (action) action();
}

void MainViewModel::CancelConfirm() {
  // Dropping the action also releases whatever it captured, and a later Confirm then does nothing.
  m_pendingConfirm = nullptr;
  SetConfirmVisible(false);
}

// --- Commands ---------------------------------------------------------------------------------

AsyncCommand* MainViewModel::ScanCommand() {
  // This and the accessors below share a pattern: CommandOnce fills the member on the first
  // request, and the command is a child of this object. Empty braces in the second place mean that
  // there is no condition on running it.
  return CommandOnce(m_scanCommand, [this] { return new AsyncCommand([this] { return ScanAsync(); }, {}, this); });
}

Command* MainViewModel::CancelCommand() {
  return CommandOnce(m_cancelCommand, [this] { return new Command([this] { Cancel(); }, {}, this); });
}

Command* MainViewModel::ClearScanCommand() {
  // A command with a condition does not notice changes by itself; SetIsRunning names this one so
  // that the condition is asked again.
  return CommandOnce(m_clearScanCommand,
                     [this] { return new Command([this] { ClearScan(); }, [this] { return CanClearScan(); }, this); });
}

Command* MainViewModel::IncludeAnywayCommand() {
  return CommandOnce(m_includeAnywayCommand, [this] {
    return new Command([this] { IncludeAnyway(); }, [this] { return CanIncludeAnyway(); }, this);
  });
}

Command* MainViewModel::LeaveOutCommand() {
  return CommandOnce(m_leaveOutCommand,
                     [this] { return new Command([this] { LeaveOut(); }, [this] { return CanLeaveOut(); }, this); });
}

Command* MainViewModel::DismissWelcomeCommand() {
  return CommandOnce(m_dismissWelcomeCommand, [this] { return new Command([this] { DismissWelcome(); }, {}, this); });
}

Command* MainViewModel::GetStartedCommand() {
  return CommandOnce(m_getStartedCommand, [this] { return new Command([this] { GetStarted(); }, {}, this); });
}

Command* MainViewModel::ShowFramesCommand() {
  return CommandOnce(m_showFramesCommand, [this] { return new Command([this] { ShowFrames(); }, {}, this); });
}

Command* MainViewModel::ShowUploadCommand() {
  return CommandOnce(m_showUploadCommand, [this] { return new Command([this] { ShowUpload(); }, {}, this); });
}

AsyncCommand* MainViewModel::OpenSettingsCommand() {
  // The task is returned to the command instead of being dropped, so the command can follow it to
  // its end.
  return CommandOnce(m_openSettingsCommand,
                     [this] { return new AsyncCommand([this] { return OpenSettingsAsync(); }, {}, this); });
}

Command* MainViewModel::CloseSettingsCommand() {
  return CommandOnce(m_closeSettingsCommand, [this] { return new Command([this] { CloseSettings(); }, {}, this); });
}

Command* MainViewModel::DeleteStoredScansCommand() {
  // Its condition is asked again from two places: SetIsRunning, and RefreshStoredScansAsync once
  // the files may have changed.
  return CommandOnce(m_deleteStoredScansCommand, [this] {
    return new Command([this] { DeleteStoredScans(); }, [this] { return CanDeleteStoredScans(); }, this);
  });
}

Command* MainViewModel::CloseCrashCommand() {
  return CommandOnce(m_closeCrashCommand, [this] { return new Command([this] { CloseCrash(); }, {}, this); });
}

Command* MainViewModel::OpenCrashFolderCommand() {
  return CommandOnce(m_openCrashFolderCommand,
                     [this] { return new Command([this] { OpenCrashFolder(); }, {}, this); });
}

Command* MainViewModel::ConfirmCommand() {
  return CommandOnce(m_confirmCommand, [this] { return new Command([this] { Confirm(); }, {}, this); });
}

Command* MainViewModel::CancelConfirmCommand() {
  return CommandOnce(m_cancelConfirmCommand, [this] { return new Command([this] { CancelConfirm(); }, {}, this); });
}

}  // namespace Brannic::App::ViewModels
