#pragma once

// The main window's view model.
//
// Its members are implemented in several files, each owning one area; the
// class below declares each area's properties, accessors, signals and members
// together, in this order:
// - MainViewModel.cpp: construction, the status line, interface scale,
//   surfaces, welcome, the settings overlay with the stored scans, the crash
//   and confirm overlays, the account, and the plain properties and commands.
// - MainViewModelBulk.cpp: the Upload tab's bulk card (selection copy,
//   targets, texts, Apply, the coalesced bulk refresh).
// - MainViewModelFolders.cpp: recent folders, the start-up search for folders
//   that gained frames, the Add-multiple picker's accept.
// - MainViewModelGuide.cpp: the getting-started guide and its links to the
//   account and the Upload tab.
// - MainViewModelScan.cpp: the scan run (Scan, Stop, the drain, the closing
//   status, Clear, the selection, Include anyway / Leave out, the recent
//   folders).
// - MainViewModelSessions.cpp: the sessions table (Sessions, RebuildSessions,
//   SessionLights) and the session-file step with its banner and commands
//   (FindSessionFilesAsync, LoadSessionFilesAsync, ChooseSessionFilesAsync,
//   DismissSessionFiles, NeverAskSessionFiles, AskForSessionFiles), with
//   SessionsModel (viewmodels/SessionsModel.h).
// - MainViewModelUpload.cpp: the Upload tab's making and the upload preview.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <QAbstractItemModel>
#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTransform>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include "sessions/Commands.h"
#include "sessions/FrameRow.h"
#include "sessions/NinaSessionFiles.h"
#include "sessions/ObservableObject.h"
#include "storage/AppSettings.h"
#include "storage/ScanCache.h"
#include "viewmodels/BatchViewModel.h"
#include "viewmodels/CoalescedRefresh.h"
#include "viewmodels/FolderPickerViewModel.h"
#include "viewmodels/FrameRowsModel.h"
#include "viewmodels/GuideStep.h"
#include "viewmodels/PublishViewModel.h"
#include "viewmodels/RecentFolderItem.h"
#include "viewmodels/WorkerThreads.h"

class QTimer;

namespace Brannic::App::ViewModels {

class SessionsModel;  // sessions table: the list model of SessionRow lines
struct ScanRun;       // one scan run's state, shared with its workers (ScanRun.h)

class MainViewModel final : public ObservableObject {
  Q_OBJECT

 public:
  using RowPtr = std::shared_ptr<FrameRow>;
  using RowList = std::vector<RowPtr>;

  // The settings are handed in: the program passes AppSettings::Current(),
  // tests their own. They must outlive the view model. UI thread only.
  explicit MainViewModel(AppSettings& settings, QObject* parent = nullptr);
  ~MainViewModel() override;

  AppSettings& Settings() const { return m_settings; }
  // The open scan cache, or null while stored scans are off or it could not
  // be opened.
  const std::shared_ptr<ScanCache>& Cache() const { return m_cache; }

  // Blocks until every worker thread of every run this view model started
  // (listing, loop driver, frame workers) has ended; a stopped run's workers
  // finish at most the frame each is on. For tests and headless programs
  // before the view model is destroyed; the program itself never waits.
  void JoinWorkers();
  // The tracker of this view model's worker threads: every task it awaits on
  // a worker (OnWorkerAsync) is counted in it.
  const std::shared_ptr<WorkerTracker>& Workers() const { return m_workers; }

 private:
  AppSettings& m_settings;
  std::shared_ptr<ScanCache> m_cache;

  // --- Status line (MainViewModel.cpp) ----------------------------------------
  Q_PROPERTY(QString statusText READ StatusText NOTIFY statusTextChanged)
  Q_PROPERTY(bool isError READ IsError NOTIFY isErrorChanged)
  Q_PROPERTY(QColor statusBrush READ StatusBrush NOTIFY statusBrushChanged)

 public:
  const QString& StatusText() const { return m_statusText; }
  bool IsError() const { return m_isError; }
  QColor StatusBrush() const;
  // The frame rows' error and neutral brushes.
  static const QColor& ErrorBrush();
  static const QColor& NormalBrush();
  // The text first, then the error flag.
  void SetStatus(const QString& text, bool isError);

 signals:
  void statusTextChanged();
  void isErrorChanged();
  void statusBrushChanged();

 private:
  QString m_statusText;
  bool m_isError = false;

  // --- Surfaces, scale, welcome (MainViewModel.cpp) ---------------------------
  Q_PROPERTY(bool isUploadSurface READ IsUploadSurface NOTIFY isUploadSurfaceChanged)
  Q_PROPERTY(bool isFramesSurface READ IsFramesSurface NOTIFY isFramesSurfaceChanged)
  Q_PROPERTY(double uiScale READ UiScale WRITE SetUiScale NOTIFY uiScaleChanged)
  Q_PROPERTY(QTransform uiScaleTransform READ UiScaleTransform NOTIFY uiScaleTransformChanged)
  Q_PROPERTY(QList<double> uiScaleOptions READ UiScaleOptions CONSTANT)
  Q_PROPERTY(bool welcomeVisible READ WelcomeVisible NOTIFY welcomeVisibleChanged)
  Q_PROPERTY(bool showWelcomeOnStartup READ ShowWelcomeOnStartup WRITE SetShowWelcomeOnStartup NOTIFY
                 showWelcomeOnStartupChanged)
  Q_PROPERTY(Brannic::App::CommandBase* dismissWelcomeCommand READ DismissWelcomeCommand CONSTANT)
  Q_PROPERTY(Brannic::App::CommandBase* getStartedCommand READ GetStartedCommand CONSTANT)
  Q_PROPERTY(Brannic::App::CommandBase* showFramesCommand READ ShowFramesCommand CONSTANT)
  Q_PROPERTY(Brannic::App::CommandBase* showUploadCommand READ ShowUploadCommand CONSTANT)

 public:
  bool IsUploadSurface() const { return m_isUploadSurface; }
  bool IsFramesSurface() const { return !m_isUploadSurface; }
  void ShowFrames();
  void ShowUpload();
  double UiScale() const { return m_uiScale; }
  void SetUiScale(double value);
  QTransform UiScaleTransform() const { return QTransform::fromScale(m_uiScale, m_uiScale); }
  static QList<double> UiScaleOptions();
  // Called by the main window with the automatic scale.
  void ApplyAutoUiScale(double scale);
  bool WelcomeVisible() const { return m_welcomeVisible; }
  bool ShowWelcomeOnStartup() const { return m_showWelcomeOnStartup; }
  void SetShowWelcomeOnStartup(bool value);
  void DismissWelcome();
  // The welcome's "Get started": dismissed, then the guide opens.
  void GetStarted();
  // Made on first read and kept, as every command here.
  Command* DismissWelcomeCommand();
  Command* GetStartedCommand();
  Command* ShowFramesCommand();
  Command* ShowUploadCommand();

 signals:
  void isUploadSurfaceChanged();
  void isFramesSurfaceChanged();
  void uiScaleChanged();
  void uiScaleTransformChanged();
  void welcomeVisibleChanged();
  void showWelcomeOnStartupChanged();

 private:
  void SetWelcomeVisible(bool value);
  void SetIsUploadSurface(bool value);
  void OnUiScaleChanged(double scale);

  bool m_isUploadSurface = false;
  double m_uiScale = 1.0;
  bool m_suppressScaleStore = false;
  bool m_welcomeVisible = true;
  bool m_showWelcomeOnStartup = true;
  Command* m_dismissWelcomeCommand = nullptr;
  Command* m_getStartedCommand = nullptr;
  Command* m_showFramesCommand = nullptr;
  Command* m_showUploadCommand = nullptr;

  // --- Settings overlay, stored scans (MainViewModel.cpp) ---------------------
  Q_PROPERTY(bool isSettingsVisible READ IsSettingsVisible NOTIFY isSettingsVisibleChanged)
  Q_PROPERTY(bool keepScans READ KeepScans WRITE SetKeepScans NOTIFY keepScansChanged)
  Q_PROPERTY(bool canChangeKeepScans READ CanChangeKeepScans NOTIFY canChangeKeepScansChanged)
  Q_PROPERTY(QString storedScansSummary READ StoredScansSummary NOTIFY storedScansSummaryChanged)
  Q_PROPERTY(Brannic::App::CommandBase* openSettingsCommand READ OpenSettingsCommand CONSTANT)
  Q_PROPERTY(Brannic::App::CommandBase* closeSettingsCommand READ CloseSettingsCommand CONSTANT)
  Q_PROPERTY(Brannic::App::CommandBase* deleteStoredScansCommand READ DeleteStoredScansCommand CONSTANT)

 public:
  bool IsSettingsVisible() const { return m_isSettingsVisible; }
  QCoro::Task<> OpenSettingsAsync();
  void CloseSettings();
  bool KeepScans() const { return m_keepScans; }
  void SetKeepScans(bool value);
  bool CanChangeKeepScans() const { return !m_isRunning; }
  const QString& StoredScansSummary() const { return m_storedScansSummary; }
  QCoro::Task<> RefreshStoredScansAsync();
  // Seam for tests: runs, when set, on the statistics worker of
  // RefreshStoredScansAsync before it reads the cache.
  std::function<void()> BeforeStoredScansStats;
  bool CanDeleteStoredScans() const;
  void DeleteStoredScans();
  // The summary for a frame count and bytes on disk, with or without an open
  // cache.
  static QString StoredScansText(bool cacheOpen, std::int64_t frames, std::int64_t bytes);
  AsyncCommand* OpenSettingsCommand();
  Command* CloseSettingsCommand();
  Command* DeleteStoredScansCommand();

 signals:
  void isSettingsVisibleChanged();
  void keepScansChanged();
  void canChangeKeepScansChanged();
  void storedScansSummaryChanged();

 private:
  void SetIsSettingsVisible(bool value);
  void SetStoredScansSummary(const QString& value);
  void OnKeepScansChanged(bool on);
  QCoro::Task<> DeleteStoredScansAsync();

  bool m_isSettingsVisible = false;
  bool m_keepScans = true;
  QString m_storedScansSummary;
  AsyncCommand* m_openSettingsCommand = nullptr;
  Command* m_closeSettingsCommand = nullptr;
  Command* m_deleteStoredScansCommand = nullptr;

  // --- Crash overlay (MainViewModel.cpp) --------------------------------------
  Q_PROPERTY(bool crashVisible READ CrashVisible NOTIFY crashVisibleChanged)
  Q_PROPERTY(QString crashTitle READ CrashTitle NOTIFY crashTitleChanged)
  Q_PROPERTY(QString crashMessage READ CrashMessage NOTIFY crashMessageChanged)
  Q_PROPERTY(QString crashReportPath READ CrashReportPath NOTIFY crashReportPathChanged)
  Q_PROPERTY(Brannic::App::CommandBase* closeCrashCommand READ CloseCrashCommand CONSTANT)
  Q_PROPERTY(Brannic::App::CommandBase* openCrashFolderCommand READ OpenCrashFolderCommand CONSTANT)

 public:
  bool CrashVisible() const { return m_crashVisible; }
  const QString& CrashTitle() const { return m_crashTitle; }
  const QString& CrashMessage() const { return m_crashMessage; }
  const QString& CrashReportPath() const { return m_crashReportPath; }
  void StartCrashReports();
  void ShowCrash(const QString& reportPath, const QString& title, const QString& message);
  QString CrashReportText() const;
  void CloseCrash();
  void OpenCrashFolder();
  // Opens a folder with the system's handler; false when nothing opened it.
  // Replaceable for tests.
  std::function<bool(const QString& folder)> OpenFolder;
  Command* CloseCrashCommand();
  Command* OpenCrashFolderCommand();

 signals:
  void crashVisibleChanged();
  void crashTitleChanged();
  void crashMessageChanged();
  void crashReportPathChanged();

 private:
  void SetCrashVisible(bool value);

  bool m_crashVisible = false;
  QString m_crashTitle;
  QString m_crashMessage;
  QString m_crashReportPath;
  std::shared_ptr<void> m_crashSubscription;  // ends the subscription when released
  Command* m_closeCrashCommand = nullptr;
  Command* m_openCrashFolderCommand = nullptr;

  // --- Confirm overlay (MainViewModel.cpp) ------------------------------------
  Q_PROPERTY(bool isConfirmVisible READ IsConfirmVisible NOTIFY isConfirmVisibleChanged)
  Q_PROPERTY(QString confirmTitle READ ConfirmTitle NOTIFY confirmTitleChanged)
  Q_PROPERTY(QString confirmMessage READ ConfirmMessage NOTIFY confirmMessageChanged)
  Q_PROPERTY(QString confirmActionText READ ConfirmActionText NOTIFY confirmActionTextChanged)
  Q_PROPERTY(bool isConfirmDestructive READ IsConfirmDestructive NOTIFY isConfirmDestructiveChanged)
  Q_PROPERTY(Brannic::App::CommandBase* confirmCommand READ ConfirmCommand CONSTANT)
  Q_PROPERTY(Brannic::App::CommandBase* cancelConfirmCommand READ CancelConfirmCommand CONSTANT)

 public:
  bool IsConfirmVisible() const { return m_isConfirmVisible; }
  const QString& ConfirmTitle() const { return m_confirmTitle; }
  const QString& ConfirmMessage() const { return m_confirmMessage; }
  const QString& ConfirmActionText() const { return m_confirmActionText; }
  bool IsConfirmDestructive() const { return m_isConfirmDestructive; }
  void RequestConfirm(const QString& title, const QString& message, std::function<void()> action,
                      const QString& actionText, bool destructive);
  void Confirm();
  void CancelConfirm();
  Command* ConfirmCommand();
  Command* CancelConfirmCommand();

 signals:
  void isConfirmVisibleChanged();
  void confirmTitleChanged();
  void confirmMessageChanged();
  void confirmActionTextChanged();
  void isConfirmDestructiveChanged();

 private:
  void SetConfirmVisible(bool value);

  bool m_isConfirmVisible = false;
  QString m_confirmTitle;
  QString m_confirmMessage;
  QString m_confirmActionText = QStringLiteral("Create");
  bool m_isConfirmDestructive = false;
  std::function<void()> m_pendingConfirm;
  Command* m_confirmCommand = nullptr;
  Command* m_cancelConfirmCommand = nullptr;

  // --- Account (MainViewModel.cpp) --------------------------------------------
  Q_PROPERTY(Brannic::App::ViewModels::PublishViewModel* publish READ Publish CONSTANT)

 public:
  // The account view model: made first by the constructor, kept for the life
  // of this object (a child of it).
  PublishViewModel* Publish() const { return m_publish; }

 private:
  PublishViewModel* m_publish = nullptr;

  // --- Bulk card (MainViewModelBulk.cpp) ---------------------------------------
  Q_PROPERTY(QString bulkHint READ BulkHint NOTIFY bulkHintChanged)
  Q_PROPERTY(QString applyLocationText READ ApplyLocationText NOTIFY applyLocationTextChanged)
  Q_PROPERTY(QString applyEquipmentText READ ApplyEquipmentText NOTIFY applyEquipmentTextChanged)
  Q_PROPERTY(Brannic::App::CommandBase* applyLocationCommand READ ApplyLocationCommand CONSTANT)
  Q_PROPERTY(Brannic::App::CommandBase* applyEquipmentCommand READ ApplyEquipmentCommand CONSTANT)

 public:
  // This view model's own copy of the Upload table's selection. Rows are
  // shared: one a rebuild took out of the table stays valid here until the
  // next bulk refresh drops it.
  const BatchViewModel::RowList& BatchSelection() const { return m_batchSelection; }
  // Called by the view with the Upload table's selected rows: both copies of
  // the selection, then RefreshBulk.
  void SetBatchSelection(BatchViewModel::RowList rows);
  // The rows the bulk card's Apply sets: the selection, or without one every
  // row of the table that has no location (no equipment), in table order.
  BatchViewModel::RowList LocationTargets() const;
  BatchViewModel::RowList EquipmentTargets() const;
  // "1 row", "2 rows".
  static QString RowCount(qsizetype n);
  QString BulkHint() const;
  QString ApplyLocationText() const;
  QString ApplyEquipmentText() const;
  // The Upload tab's bulk record on every target row, then RefreshBulk;
  // nothing while no record is chosen.
  void ApplyLocation();
  void ApplyEquipment();
  // Asks for one RefreshBulk, run from the UI thread's queue at low priority
  // after the burst of changes that asked.
  void QueueRefreshBulk();
  bool BulkRefreshQueued() const;
  // Drops selected rows that left the table, announces the card's texts and
  // re-queries its commands. Does not re-enter itself.
  void RefreshBulk();
  Command* ApplyLocationCommand();
  Command* ApplyEquipmentCommand();

 signals:
  void bulkHintChanged();
  void applyLocationTextChanged();
  void applyEquipmentTextChanged();

 private:
  // Subscribes the bulk card to the Upload tab's changes (construction).
  void StartBulkCard();

  BatchViewModel::RowList m_batchSelection;
  CoalescedRefresh* m_bulkRefresh = nullptr;
  bool m_refreshingBulk = false;
  Command* m_applyLocationCommand = nullptr;
  Command* m_applyEquipmentCommand = nullptr;

  // --- Folder choice (MainViewModelFolders.cpp) --------------------------------
  // Recent folders, the start-up search for folders that gained frames, the
  // Add-multiple picker's accept.
  Q_PROPERTY(Brannic::App::ViewModels::FolderPickerViewModel* folderPicker READ FolderPicker CONSTANT)
  Q_PROPERTY(QAbstractItemModel* recentFolders READ RecentFoldersItemModel CONSTANT)
  Q_PROPERTY(bool hasRecentFolders READ HasRecentFolders NOTIFY hasRecentFoldersChanged)
  Q_PROPERTY(QString newFoldersText READ NewFoldersText NOTIFY newFoldersTextChanged)
  Q_PROPERTY(bool hasNewFolders READ HasNewFolders NOTIFY hasNewFoldersChanged)
  Q_PROPERTY(Brannic::App::CommandBase* scanNewFoldersCommand READ ScanNewFoldersCommand CONSTANT)
  Q_PROPERTY(Brannic::App::CommandBase* dismissNewFoldersCommand READ DismissNewFoldersCommand CONSTANT)

 public:
  FolderPickerViewModel* FolderPicker() const { return m_folderPicker; }

  // The recent folder sets, refilled from the settings when the list opens.
  RecentFoldersModel* RecentFolders() const { return m_recentFolders; }
  bool HasRecentFolders() const;
  void RefreshRecentFolders();
  // The entry at `index` of RecentFolders: its folders and subfolder choice
  // become the folder text and switch, and the status says whether they are
  // all there. Nothing is scanned. An index out of range does nothing.
  void OpenRecent(int index);
  // Removes the entry at `index` from the settings and the list.
  void ForgetRecent(int index);

  // The start-up search (once, from the constructor): folders of the newest
  // set scanned with its subfolders that changed since that scan and hold
  // frames; they fill the banner. Never shows an error.
  QCoro::Task<> CheckForNewFoldersAsync();
  const QStringList& NewFolders() const { return m_newFolders; }
  const std::optional<RecentFolder>& NewFoldersRecent() const { return m_newFoldersRecent; }
  const QString& NewFoldersText() const { return m_newFoldersText; }
  bool HasNewFolders() const { return !m_newFoldersText.isEmpty(); }
  // "Scan them": scans exactly the found folders; the searched entry's
  // Scanned time moves to now unless the scan was refused, stopped or ended
  // on an error. While a scan runs it changes nothing.
  QCoro::Task<> ScanNewFoldersAsync();
  // "Not now".
  void DismissNewFolders();
  // How long the start-up search may take before it gives up (seam for
  // tests; read when a search starts).
  std::chrono::milliseconds NewFolderSearchLimit{20000};

  // The picker's accept: adds the folders to the folder text (without
  // repeats), turns subfolders off and says so. Folders whose path holds ";"
  // or a line break cannot be told apart in the folder text and are left out
  // with an error status.
  void ApplyPickedFolders(const QStringList& paths);
  // The browse picker's folders become the folder text, joined by "; ";
  // folders the text cannot hold are left out as ApplyPickedFolders leaves
  // them out. Nothing picked, or nothing left, keeps the text.
  void ApplyBrowsedFolders(const QStringList& paths);

  AsyncCommand* ScanNewFoldersCommand();
  Command* DismissNewFoldersCommand();

 signals:
  void hasRecentFoldersChanged();
  void newFoldersTextChanged();
  void hasNewFoldersChanged();

 private:
  QAbstractItemModel* RecentFoldersItemModel() const;
  // Also announces HasNewFolders; true when the text changed.
  bool SetNewFoldersText(const QString& value);

  FolderPickerViewModel* m_folderPicker = nullptr;
  RecentFoldersModel* m_recentFolders = nullptr;
  QStringList m_newFolders;
  std::optional<RecentFolder> m_newFoldersRecent;
  QString m_newFoldersText;
  AsyncCommand* m_scanNewFoldersCommand = nullptr;
  Command* m_dismissNewFoldersCommand = nullptr;

  // --- Getting-started guide (MainViewModelGuide.cpp) --------------------------
  Q_PROPERTY(QList<QObject*> guideSteps READ GuideStepObjects CONSTANT)
  Q_PROPERTY(bool guideVisible READ GuideVisible NOTIFY guideVisibleChanged)
  Q_PROPERTY(bool guideCollapsed READ GuideCollapsed NOTIFY guideCollapsedChanged)
  Q_PROPERTY(QString guideProgress READ GuideProgress NOTIFY guideProgressChanged)
  Q_PROPERTY(bool guideComplete READ GuideComplete NOTIFY guideCompleteChanged)
  Q_PROPERTY(Brannic::App::CommandBase* toggleGuideCommand READ ToggleGuideCommand CONSTANT)
  Q_PROPERTY(Brannic::App::CommandBase* closeGuideCommand READ CloseGuideCommand CONSTANT)
  Q_PROPERTY(Brannic::App::CommandBase* collapseGuideCommand READ CollapseGuideCommand CONSTANT)

 public:
  // The guide: five steps recomputed from this view model, the account and
  // the Upload tab, at most once per burst of changes.
  const std::array<GuideStep*, kGuideStepCount>& GuideSteps() const { return m_guideSteps; }
  bool GuideVisible() const { return m_guideVisible; }
  bool GuideCollapsed() const { return m_guideCollapsed; }
  const QString& GuideProgress() const { return m_guideProgress; }
  bool GuideComplete() const { return m_guideComplete; }
  bool GuideRefreshQueued() const;
  void StartGuide();
  void RefreshGuide();
  void QueueGuideRefresh();
  void ToggleGuide();
  void OpenGuide();
  void CloseGuide();
  void CollapseGuide();
  // Browses for frame folders (the view's; step 1). Skipped when unset.
  std::function<QCoro::Task<>()> BrowseFolders;
  // What the guide reads of the account and the Upload tab and the three
  // things its steps 3 to 5 do there. StartGuide fills them over Publish and
  // Batch (tests may replace them); unset members read as signed out with no
  // Upload rows and do nothing.
  struct GuideLinks {
    std::function<GuidePeerFacts()> Facts;
    std::function<void()> SignIn;         // runs the sign-in command when it can run
    std::function<void()> RevealNextRow;  // reveals the first row that is not ready, if any
    std::function<void()> Upload;         // runs the upload command when it can run
  };
  GuideLinks Guide;
  // The first row of the Upload table (table order) that is not ready, or
  // null.
  BatchGroupRowPtr NextRowToFix() const;
  // Selects and shows one Upload row (the view's). Skipped when unset.
  std::function<void(const BatchGroupRowPtr& row)> RevealBatchRow;
  Command* ToggleGuideCommand();
  Command* CloseGuideCommand();
  Command* CollapseGuideCommand();

 signals:
  void guideVisibleChanged();
  void guideCollapsedChanged();
  void guideProgressChanged();
  void guideCompleteChanged();

 private:
  QList<QObject*> GuideStepObjects() const;
  void SetGuideVisible(bool value);
  GuideFacts CollectGuideFacts() const;
  // Guide's members over Publish and Batch (StartGuide).
  void LinkGuide();

  std::array<GuideStep*, kGuideStepCount> m_guideSteps{};
  CoalescedRefresh* m_guideRefresh = nullptr;
  bool m_guideVisible = false;
  bool m_guideCollapsed = false;
  QString m_guideProgress;
  bool m_guideComplete = false;
  Command* m_toggleGuideCommand = nullptr;
  Command* m_closeGuideCommand = nullptr;
  Command* m_collapseGuideCommand = nullptr;

  // --- Scan run and frames table (MainViewModelScan.cpp) -----------------------
  Q_PROPERTY(QString folderPath READ FolderPath WRITE SetFolderPath NOTIFY folderPathChanged)
  Q_PROPERTY(bool scanSubfolders READ ScanSubfolders WRITE SetScanSubfolders NOTIFY scanSubfoldersChanged)
  Q_PROPERTY(bool measureStars READ MeasureStars WRITE SetMeasureStars NOTIFY measureStarsChanged)
  Q_PROPERTY(bool isRunning READ IsRunning NOTIFY isRunningChanged)
  Q_PROPERTY(bool isCancelling READ IsCancelling NOTIFY isCancellingChanged)
  Q_PROPERTY(double progress READ Progress NOTIFY progressChanged)
  Q_PROPERTY(QAbstractItemModel* rows READ RowsModel NOTIFY rowsChanged)
  Q_PROPERTY(QString frameSummary READ FrameSummary NOTIFY frameSummaryChanged)
  Q_PROPERTY(bool showEveryFrame READ ShowEveryFrame WRITE SetShowEveryFrame NOTIFY showEveryFrameChanged)
  Q_PROPERTY(Brannic::App::CommandBase* scanCommand READ ScanCommand CONSTANT)
  Q_PROPERTY(Brannic::App::CommandBase* cancelCommand READ CancelCommand CONSTANT)
  Q_PROPERTY(Brannic::App::CommandBase* clearScanCommand READ ClearScanCommand CONSTANT)
  Q_PROPERTY(Brannic::App::CommandBase* includeAnywayCommand READ IncludeAnywayCommand CONSTANT)
  Q_PROPERTY(Brannic::App::CommandBase* leaveOutCommand READ LeaveOutCommand CONSTANT)

 public:
  // The plain properties' setters and the commands are in MainViewModel.cpp.
  const QString& FolderPath() const { return m_folderPath; }
  void SetFolderPath(const QString& value);
  bool ScanSubfolders() const { return m_scanSubfolders; }
  void SetScanSubfolders(bool value);  // stored in the settings
  bool MeasureStars() const { return m_measureStars; }
  void SetMeasureStars(bool value);  // stored in the settings
  bool IsRunning() const { return m_isRunning; }
  bool IsCancelling() const { return m_isCancelling; }
  double Progress() const { return m_progress; }
  const QString& FrameSummary() const { return m_frameSummary; }
  bool ShowEveryFrame() const { return m_showEveryFrame; }
  void SetShowEveryFrame(bool value);

  // Every row of the frames table in table order, and the table's model.
  const RowList& AllRows() const { return m_allRows; }
  FrameRowsModel* Rows() const { return m_rows; }
  const RowList& SelectedFrames() const { return m_selectedFrames; }

  // The scan run: lists, measures and shows the frames of FolderPath. Does
  // nothing while a run is under way.
  QCoro::Task<> ScanAsync();
  // Stops the running scan.
  void Cancel();
  // Turns queued results into rows: at most kRowsPerTick unless final.
  void DrainPending(bool final);
  // The time-left suffix of the running status ("" when none).
  QString TimeLeft() const;
  // The suffix for `done` of `total` frames after `elapsedSeconds`.
  static QString TimeLeftText(int done, int total, double elapsedSeconds);
  void UpdateSummary();
  void ClearScan();
  bool CanClearScan() const;
  // Called by the view with the frames table's selected rows.
  void SetFrameSelection(RowList rows);
  void IncludeAnyway() { SetForceInclude(true); }
  void LeaveOut() { SetForceInclude(false); }
  bool CanIncludeAnyway() const;
  bool CanLeaveOut() const;
  // Puts the folder set at the head of the recent folders and saves them.
  void RememberRecent(const QString& folderSet, bool subfolders, int frames);

  static constexpr int kRowsPerTick = 400;
  static constexpr int kDrainIntervalMs = 150;

  // Seams for tests and scan_bench: the clock of TimeLeft and the end of
  // each drain, with the rows it made and how long it took.
  std::function<QDateTime()> Now;
  std::function<void(bool final, int rowsMade, double milliseconds)> DrainObserved;

  // The current (or last) run's results handed over, and of those the ones
  // the stored scans served; 0 before the first run measures.
  int DoneCount() const;
  int KnownCount() const;
  // Runs on a worker before each result is handed over, when set (tests
  // raise errors outside a frame's read with it).
  std::function<void(const std::string& path)> BeforeFrameHandedOver;

  // How a scan run awaited by its caller ended: refused before it started (a
  // run already under way, no or missing folders), stopped by the user, ended
  // on an error status, or completed (also when it found nothing new).
  enum class ScanEnd { Refused, Stopped, Failed, Completed };

  AsyncCommand* ScanCommand();
  Command* CancelCommand();
  Command* ClearScanCommand();
  Command* IncludeAnywayCommand();
  Command* LeaveOutCommand();

 signals:
  void folderPathChanged();
  void scanSubfoldersChanged();
  void measureStarsChanged();
  void isRunningChanged();
  void isCancellingChanged();
  void progressChanged();
  void rowsChanged();
  void frameSummaryChanged();
  void showEveryFrameChanged();
  // "HasFrames": announced by UpdateSummary for whoever counts frames.
  void hasFramesChanged();

 private:
  QAbstractItemModel* RowsModel() const;

  // Setters of the run's observable state.
  void SetIsRunning(bool value);
  void SetIsCancelling(bool value);
  void SetProgress(double value);
  void SetFrameSummary(const QString& value);

  // Rows = a new collection holding `rows` (one model reset).
  void ReplaceRows(const RowList& rows);
  // Ends a run early: IsRunning, IsCancelling, the status, in that order.
  void StopRun(const QString& text, bool isError);
  // The run up to its closing status; true when it got there (the
  // session-file step follows), false when it ended early. ScanAsync adds the
  // catch that cleans up after an unexpected error.
  QCoro::Task<bool> RunScanAsync();
  // The scan run awaited to its end, with how it ended.
  QCoro::Task<ScanEnd> ScanForEndAsync();
  void SetForceInclude(bool include);
  // Hands the rows of AllRows that can go up (light frames without error) to
  // the Upload tab, which rebuilds its groups; with `toAccount`, to the
  // account view model too.
  void HandOverUploadable(bool toAccount);

  QString m_folderPath;
  bool m_scanSubfolders = true;
  bool m_measureStars = true;
  bool m_isRunning = false;
  bool m_isCancelling = false;
  double m_progress = 0;
  QString m_frameSummary;
  bool m_showEveryFrame = false;
  RowList m_allRows;
  FrameRowsModel* m_rows = nullptr;
  RowList m_selectedFrames;
  // Readable frames that are not lights, learned while draining; dropped from
  // later listings.
  std::unordered_set<QString> m_calibrationPaths;
  // Rows of unreadable frames the current run reads again, by path.
  std::unordered_map<std::string, RowPtr> m_rereadRows;
  std::uint64_t m_scanGeneration = 0;
  int m_calibrationSkipped = 0;
  QTimer* m_drainTimer = nullptr;
  // The current (or last) run; its workers hold it too.
  std::shared_ptr<ScanRun> m_run;
  // Every worker thread started, for JoinWorkers.
  std::shared_ptr<WorkerTracker> m_workers;
  int m_totalCount = 0;    // frames the current run is to scan
  QDateTime m_scanStarted;  // start of the current run's measuring step (UTC)
  AsyncCommand* m_scanCommand = nullptr;
  Command* m_cancelCommand = nullptr;
  Command* m_clearScanCommand = nullptr;
  Command* m_includeAnywayCommand = nullptr;
  Command* m_leaveOutCommand = nullptr;

  // --- Sessions table and session-file banner (MainViewModelSessions.cpp) -------
  Q_PROPERTY(QAbstractItemModel* sessions READ SessionsItemModel NOTIFY sessionsChanged)
  Q_PROPERTY(QString sessionFilesText READ SessionFilesText NOTIFY sessionFilesTextChanged)
  Q_PROPERTY(bool hasSessionFilesText READ HasSessionFilesText NOTIFY hasSessionFilesTextChanged)
  Q_PROPERTY(bool isAskingSessionFiles READ IsAskingSessionFiles NOTIFY isAskingSessionFilesChanged)
  Q_PROPERTY(bool askForSessionFiles READ AskForSessionFiles WRITE SetAskForSessionFiles NOTIFY
                 askForSessionFilesChanged)
  Q_PROPERTY(Brannic::App::CommandBase* chooseSessionFilesCommand READ ChooseSessionFilesCommand CONSTANT)
  Q_PROPERTY(Brannic::App::CommandBase* dismissSessionFilesCommand READ DismissSessionFilesCommand CONSTANT)
  Q_PROPERTY(Brannic::App::CommandBase* neverAskSessionFilesCommand READ NeverAskSessionFilesCommand CONSTANT)

 public:
  SessionsModel* Sessions() const { return m_sessions; }
  // Sessions = a new table built from AllRows.
  void RebuildSessions();
  // The rows of AllRows whose result is a light frame without error.
  RowList SessionLights() const;
  // The session-file step after a scan run.
  QCoro::Task<> FindSessionFilesAsync();
  // Loads the index of `folders`, attaches its records to `lights`; the
  // number of frames matched.
  QCoro::Task<int> LoadSessionFilesAsync(std::vector<std::string> folders, RowList lights);
  QCoro::Task<> ChooseSessionFilesAsync();
  void DismissSessionFiles();
  void NeverAskSessionFiles();
  bool AskForSessionFiles() const;
  void SetAskForSessionFiles(bool value);
  // The N.I.N.A. index found for the current frames, or null: the Upload
  // tab's (BatchViewModel::SessionFiles), which the session-file step sets.
  const std::shared_ptr<const NinaSessionFiles>& SessionFiles() const { return m_batch->SessionFiles(); }
  // Asks the system folder picker for several folders under a title; set by
  // the main view, skipped when unset.
  std::function<QCoro::Task<QStringList>(const QString& title)> PickFolders;
  // Seam for tests: awaited, when set, right after each worker-thread wait of
  // the session-file step and of LoadSessionFilesAsync, before either looks
  // at what changed meanwhile (a test clears or scans there).
  std::function<QCoro::Task<>()> SessionFilesHeld;

  const QString& SessionFilesText() const { return m_sessionFilesText; }
  void SetSessionFilesText(const QString& value);  // also announces HasSessionFilesText
  bool HasSessionFilesText() const { return !m_sessionFilesText.isEmpty(); }
  bool IsAskingSessionFiles() const { return m_isAskingSessionFiles; }
  void SetIsAskingSessionFiles(bool value);
  AsyncCommand* ChooseSessionFilesCommand();
  Command* DismissSessionFilesCommand();
  Command* NeverAskSessionFilesCommand();

 signals:
  void sessionsChanged();
  void sessionFilesTextChanged();
  void hasSessionFilesTextChanged();
  void isAskingSessionFilesChanged();
  void askForSessionFilesChanged();

 private:
  QAbstractItemModel* SessionsItemModel() const;
  // Makes the empty model at construction.
  void CreateSessionsModel();

  // Raised by every scan run and every Clear: a session-file step that finds
  // it changed after an await leaves everything as it is.
  std::uint64_t m_sessionTicket = 0;
  SessionsModel* m_sessions = nullptr;
  QString m_sessionFilesText;
  bool m_isAskingSessionFiles = false;
  AsyncCommand* m_chooseSessionFilesCommand = nullptr;
  Command* m_dismissSessionFilesCommand = nullptr;
  Command* m_neverAskSessionFilesCommand = nullptr;

  // --- Upload tab and upload preview (MainViewModelUpload.cpp) ---------------
  Q_PROPERTY(Brannic::App::ViewModels::BatchViewModel* batch READ Batch CONSTANT)
  Q_PROPERTY(bool isPreviewVisible READ IsPreviewVisible NOTIFY isPreviewVisibleChanged)
  Q_PROPERTY(QString previewTitle READ PreviewTitle NOTIFY previewTitleChanged)
  Q_PROPERTY(QString previewSummary READ PreviewSummary NOTIFY previewSummaryChanged)
  Q_PROPERTY(QString previewJson READ PreviewJson NOTIFY previewJsonChanged)
  Q_PROPERTY(Brannic::App::CommandBase* previewUploadCommand READ PreviewUploadCommand CONSTANT)
  Q_PROPERTY(Brannic::App::CommandBase* closePreviewCommand READ ClosePreviewCommand CONSTANT)

 public:
  // The Upload tab's view model, over the account and the settings, sending
  // through the account's client: made by the constructor after the account,
  // kept for the life of this object (a child of it).
  BatchViewModel* Batch() const { return m_batch; }

  bool IsPreviewVisible() const { return m_isPreviewVisible; }
  const QString& PreviewTitle() const { return m_previewTitle; }
  const QString& PreviewSummary() const { return m_previewSummary; }
  const QString& PreviewJson() const { return m_previewJson; }
  // Fills the preview for one Upload row (the first selected one still in
  // the table, else the first ticked and ready one, else the first) and
  // opens it; without rows, a status text instead. Sets the previewed
  // frame's target name as the upload would.
  void PreviewUpload();
  void ClosePreview();
  // The same JSON text written again with two blanks of indentation a level,
  // one member or element a line, members in their order. A text that is not
  // JSON is returned unchanged.
  static QString Indent(const QString& json);
  Command* PreviewUploadCommand();
  Command* ClosePreviewCommand();
  // The preview of a row chosen among `batch`'s rows as PreviewUpload does,
  // with `selection` standing for the Upload table's selection.
  void PreviewUpload(const BatchViewModel& batch, const std::vector<std::shared_ptr<BatchGroupRow>>& selection);

 signals:
  void isPreviewVisibleChanged();
  void previewTitleChanged();
  void previewSummaryChanged();
  void previewJsonChanged();

 private:
  // The preview of `row` of `batch`.
  void ShowPreview(const BatchViewModel& batch, const BatchGroupRow& row);

  // Makes the Upload tab (during construction, after the account) and
  // follows the end of its uploads (the sessions table shows which frames are
  // now on the service).
  void CreateBatch();

  BatchViewModel* m_batch = nullptr;
  std::unique_ptr<UploadChannel> m_uploadChannel;  // the account's client for the Upload tab
  bool m_isPreviewVisible = false;
  QString m_previewTitle;
  QString m_previewSummary;
  QString m_previewJson;
  Command* m_previewUploadCommand = nullptr;
  Command* m_closePreviewCommand = nullptr;
};

}  // namespace Brannic::App::ViewModels
