#pragma once

// The Upload tab's view model: turns the scanned frames into Upload rows each
// time the frames change, marks frames already uploaded from the ledger,
// matches the groups to the user's locations, equipment and projects, keeps
// the user's choices across rebuilds, remembers target corrections and
// rig-to-equipment choices in the settings, matches again when the user's
// lists arrive, and keeps the tab's headline, summary and button texts.
//
// Its members are implemented in several files, each owning one area; the
// class below declares each area's properties, accessors, signals and members
// together, in this order:
// - BatchViewModel.cpp: construction, rebuild, ledger marks, remembered gear
//   and targets, matching, Rematch, counts and texts.
// - BatchViewModelChoices.cpp: the bulk card's records and the choice lists
//   as QML reads them.
// - BatchViewModelMerges.cpp: the selection, merges, bulk apply and ticking.
// - BatchViewModelRecords.cpp: the new-location overlay and the rows'
//   "Create…" action, which make locations and equipment on the service.
// - BatchViewModelUpload.cpp: the upload run and staging polls.
//
// Made once by the main view model and kept for the whole run; UI thread
// only. Rows are shared (BatchGroupRowPtr): an upload run's snapshot or a
// staging poll may keep a row that a rebuild replaced.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QAbstractItemModel>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include "sessions/BatchGroupBuilder.h"
#include "sessions/Commands.h"
#include "sessions/FrameRow.h"
#include "sessions/NinaSessionFiles.h"
#include "sessions/ObservableObject.h"
#include "sessions/ProjectMatcher.h"
#include "sessions/UploadLedger.h"
#include "service/CorvaneClient.h"
#include "service/PlaceLookup.h"
#include "storage/AppSettings.h"
#include "viewmodels/BatchAccount.h"
#include "viewmodels/BatchGroupRow.h"
#include "viewmodels/RecordChoices.h"
#include "viewmodels/UploadChannel.h"
#include "viewmodels/WorkerThreads.h"

namespace Brannic::App::ViewModels {

class BatchGroupRowsModel;

class BatchViewModel final : public ObservableObject {
  Q_OBJECT
  Q_PROPERTY(QAbstractItemModel* groups READ GroupsItemModel CONSTANT)
  Q_PROPERTY(QString status READ Status NOTIFY statusChanged)
  Q_PROPERTY(QString summary READ Summary NOTIFY summaryChanged)
  Q_PROPERTY(QString uploadStatus READ UploadStatus NOTIFY uploadStatusChanged)
  Q_PROPERTY(bool isUploading READ IsUploading NOTIFY isUploadingChanged)
  Q_PROPERTY(int readyCount READ ReadyCount NOTIFY readyCountChanged)
  Q_PROPERTY(int projectsToConfirm READ ProjectsToConfirm NOTIFY projectsToConfirmChanged)
  Q_PROPERTY(bool hasProjectsToConfirm READ HasProjectsToConfirm NOTIFY hasProjectsToConfirmChanged)
  Q_PROPERTY(QString uploadButtonText READ UploadButtonText NOTIFY uploadButtonTextChanged)
  Q_PROPERTY(QString confirmProjectsText READ ConfirmProjectsText NOTIFY confirmProjectsTextChanged)
  Q_PROPERTY(Brannic::App::CommandBase* confirmAllProjectsCommand READ ConfirmAllProjectsCommand CONSTANT)
  Q_PROPERTY(Brannic::App::CommandBase* rescanCommand READ RescanCommand CONSTANT)

 public:
  using FrameList = std::vector<FrameRowPtr>;
  using RowList = std::vector<BatchGroupRowPtr>;
  using ProjectList = BatchGroupRow::ProjectList;

  // The account and the settings must outlive the view model. Subscribes to
  // the account's list changes: each runs RefreshProjectChoices, then
  // Rematch.
  BatchViewModel(BatchAccount& account, AppSettings& settings, QObject* parent = nullptr);
  ~BatchViewModel() override;

  BatchAccount& Account() const { return m_account; }
  AppSettings& Settings() const { return m_settings; }

  // The uploadable frame rows of the last scan; replaced by the scan run and
  // by clearing the scan before they call Rebuild.
  const FrameList& Frames() const { return m_frames; }
  void SetFrames(FrameList frames) { m_frames = std::move(frames); }

  // The N.I.N.A. session index found for the current frames, or null; set by
  // the session-file step, read (never changed) by whoever builds records.
  const std::shared_ptr<const NinaSessionFiles>& SessionFiles() const { return m_sessionFiles; }
  void SetSessionFiles(std::shared_ptr<const NinaSessionFiles> index) { m_sessionFiles = std::move(index); }

  // Set by the main view model: shows the confirm overlay with a title, a
  // message and the action to run on confirmation.
  std::function<void(const QString& title, const QString& message, std::function<void()> action)> RequestConfirm;

  // --- Rows ---------------------------------------------------------------------
  // The Upload table's rows in table order, and the table's model.
  const RowList& Groups() const { return m_groups; }
  BatchGroupRowsModel* GroupsModel() const { return m_groupsModel; }
  // The row now holding the group of `identity` (the first in table order),
  // or null. The upload run writes its texts there too, so a row rebuilt
  // while its group was being sent shows the run's texts. Rows are told apart
  // by their groups' identities, never by the Key text, which two groups can
  // share.
  BatchGroupRowPtr RowWithIdentity(const BatchGroupIdentity& identity) const;
  // The one project choice list every row shows, refilled in place.
  const ProjectList& ProjectChoices() const { return *m_projectChoices; }

  // --- Observable properties ----------------------------------------------------
  const QString& Status() const { return m_status; }  // the tab's headline
  void SetStatus(const QString& value);
  const QString& Summary() const { return m_summary; }  // the count line beside the Upload button
  void SetSummary(const QString& value);
  const QString& UploadStatus() const { return m_uploadStatus; }
  void SetUploadStatus(const QString& value);
  bool IsUploading() const { return m_isUploading; }
  void SetIsUploading(bool value);  // re-queries UploadReadyCommand
  // The records chosen in the bulk card.
  const LocationPtr& BulkLocation() const { return m_bulkLocation; }
  void SetBulkLocation(LocationPtr value);
  const EquipmentPtr& BulkEquipment() const { return m_bulkEquipment; }
  void SetBulkEquipment(EquipmentPtr value);

  // While set, choosing equipment on a row is not spread to other rows.
  bool SpreadSuspended() const { return m_spreadSuspended; }

  // --- Computed -------------------------------------------------------------------
  int ReadyCount() const;         // rows ticked and ready
  int ProjectsToConfirm() const;  // rows ticked whose project match waits for the user
  bool HasProjectsToConfirm() const { return ProjectsToConfirm() > 0; }
  QString UploadButtonText() const;
  QString ConfirmProjectsText() const;

  // --- Operations -----------------------------------------------------------------
  // Rebuilds Groups from Frames: ledger marks, grouping, matching when signed
  // in, remembered merges, the previous rows' choices by group identity, remembered
  // target corrections, project matching, ledger notes, counts, headline.
  void Rebuild();
  void Rescan() { Rebuild(); }
  // (service address, user name) the ledger refers to; nullopt unless the
  // sign-in holds both a token and a user name.
  std::optional<std::pair<QString, QString>> UploadAccount() const;
  // Marks the rows of Frames "synced" or back "light" from the ledger; false,
  // with nothing done, when UploadAccount gives none. Sets `*changed` when
  // some row's sync note changed (leaves it alone otherwise).
  bool MarkUploaded(bool* changed = nullptr);
  // Writes the row's Status from the ledger; unticks a row whose every
  // uploadable frame is uploaded.
  void NoteUploaded(BatchGroupRow& row);
  // Gives groups without mixed gear the equipment remembered for their rig.
  void ApplyRememberedGear(const std::vector<BatchGroupPtr>& groups);
  // The rows' EquipmentChosen callback: fills the other rows of the same rig
  // that have no equipment.
  void SpreadEquipment(BatchGroupRow& row);
  // The rows' RememberTarget callback: stores the correction in the settings.
  void RememberTarget(const QString& original, const QString& corrected);
  // The rows' CountsChanged callback: announces the counts, re-queries the
  // Upload command and rewrites Summary.
  void RefreshCounts();
  // Finds the row's project by name, spelling or sky position.
  void MatchProject(BatchGroupRow& row);
  // Run after every change of the user's lists.
  void RefreshProjectChoices();
  void Rematch();
  void RematchRows();
  // Confirms the pending project match of every ticked row.
  void ConfirmAllProjects();
  // Applies the merges made during the run to fresh groups
  // (BatchViewModelMerges.cpp).
  std::vector<BatchGroupPtr> ApplyMerges(std::vector<BatchGroupPtr> groups);

  // The radius within which a service location matches a group's site.
  static constexpr double kLocationRadiusKm = 50.0;
  static constexpr char kInitialStatus[] =
      "Scan a folder, then match its sessions to your Corvane locations and equipment here.";

  // Made on first read and kept, as every command here.
  Command* ConfirmAllProjectsCommand();
  Command* RescanCommand();

 signals:
  void statusChanged();
  void summaryChanged();
  void uploadStatusChanged();
  void isUploadingChanged();
  void bulkLocationChanged();
  void bulkEquipmentChanged();
  void readyCountChanged();
  void projectsToConfirmChanged();
  void hasProjectsToConfirmChanged();
  void uploadButtonTextChanged();
  void confirmProjectsTextChanged();
  // Frames may have gone onto or off the service after the rows were shown:
  // raised when an upload run with staging polls has ended (after its last
  // poll; the sending's end is told by isUploadingChanged) and when Rematch
  // changed a frame's sync note.
  void syncNotesChanged();

 private:
  QAbstractItemModel* GroupsItemModel() const;
  // A row for `group` with the account's lists, the project choices and
  // the three callbacks, which skip their work once this view model is gone.
  BatchGroupRowPtr MakeRow(const BatchGroupPtr& group, const QString& originalTarget);
  void OnListsChanged();
  // A new sign-in whose lists have not arrived: the rows' and the bulk
  // card's records belong to the lists of the sign-in before, so they are put
  // aside (neither shown nor sendable) until the new lists arrive.
  void OnSignInChanged();
  // The new sign-in's lists arrived: each choice put aside comes back as
  // the listed record with its Id, on a row (of the same group) or a bulk
  // card that has none meanwhile; the rest are dropped.
  void TakeChoicesBack();
  // Swaps the bulk card's records for the reloaded ones with the same Id.
  void ReresolveBulkChoices();
  void UpdateHeadline();
  // The project choices prepared for matching, made on first use after each
  // refill.
  const ProjectMatcher::Index& ProjectIndex();
  bool SignedIn() const { return m_account.IsSignedIn(); }
  // The sign-in held (BatchAccount::SignInNumber), none when signed out.
  std::optional<std::uint64_t> SignInNow() const {
    return m_account.IsSignedIn() ? std::optional<std::uint64_t>(m_account.SignInNumber()) : std::nullopt;
  }

  BatchAccount& m_account;
  AppSettings& m_settings;
  FrameList m_frames;
  std::shared_ptr<const NinaSessionFiles> m_sessionFiles;
  RowList m_groups;
  BatchGroupRowsModel* m_groupsModel = nullptr;
  std::shared_ptr<ProjectList> m_projectChoices;
  BatchGroupBuilder::FrameMemo m_memo;  // each row's header readings, kept across rebuilds

  QString m_status = QString::fromUtf8(kInitialStatus);
  QString m_summary;
  QString m_uploadStatus;
  bool m_isUploading = false;
  LocationPtr m_bulkLocation;
  EquipmentPtr m_bulkEquipment;
  bool m_spreadSuspended = false;
  // Set while Rebuild makes its rows: their callbacks' counts would be
  // thrown away, Rebuild counts once at the end.
  bool m_rebuilding = false;
  std::optional<ProjectMatcher::Index> m_projectIndex;

  // Set from a change of sign-in until the next refill or clearing of the
  // lists: the account's lists are still those of the sign-in before, so
  // nothing is matched on them and the choice lists show none of them.
  bool m_listsAwaited = false;
  // The records taken off the rows (by group identity) and off the bulk card
  // at that change, found again by Id in the new sign-in's lists.
  struct ChoicesAside {
    LocationPtr Location;
    EquipmentPtr Equipment;
    bool EquipmentNeedsReview = false;
  };
  QHash<BatchGroupIdentity, ChoicesAside> m_choicesAside;
  LocationPtr m_bulkLocationAside;
  EquipmentPtr m_bulkEquipmentAside;

  // The service address and user name whose ledger marks were read last.
  struct LedgerAccount {
    bool Known = false;
    QString Server;
    QString User;
  } m_ledgerAccount;

  Command* m_confirmAllProjectsCommand = nullptr;
  Command* m_rescanCommand = nullptr;

  // --- The records for QML (BatchViewModelChoices.cpp, RecordChoices.h) ---------------
  // The bulk card's two records, each the very record in an opaque QVariant;
  // a write that holds no record of the kind sets nothing. The three choice
  // lists every drop-down of the tab shows (the account's locations and
  // equipment, the shared project choices), kept in step with the account's
  // lists and with records created here.
  Q_PROPERTY(QVariant bulkLocation READ BulkLocationRecord WRITE SetBulkLocationRecord NOTIFY bulkLocationChanged)
  Q_PROPERTY(QVariant bulkEquipment READ BulkEquipmentRecord WRITE SetBulkEquipmentRecord NOTIFY bulkEquipmentChanged)
  Q_PROPERTY(Brannic::App::ViewModels::RecordListModel* locationChoices READ LocationChoices CONSTANT)
  Q_PROPERTY(Brannic::App::ViewModels::RecordListModel* equipmentChoices READ EquipmentChoices CONSTANT)
  Q_PROPERTY(Brannic::App::ViewModels::RecordListModel* projectChoices READ ProjectChoicesModel CONSTANT)

 public:
  QVariant BulkLocationRecord() const;
  void SetBulkLocationRecord(const QVariant& record);
  QVariant BulkEquipmentRecord() const;
  void SetBulkEquipmentRecord(const QVariant& record);
  RecordListModel* LocationChoices();
  RecordListModel* EquipmentChoices();
  RecordListModel* ProjectChoicesModel();

 private:
  // Brings the three lists in step, now or (queued) once after a burst.
  void SyncChoices();
  void QueueSyncChoices();

  RecordListModel* m_locationChoices = nullptr;
  RecordListModel* m_equipmentChoices = nullptr;
  RecordListModel* m_projectChoicesModel = nullptr;
  bool m_choicesSyncQueued = false;

  // --- Selection, merges, bulk apply and ticking (BatchViewModelMerges.cpp) ---------
  Q_PROPERTY(int selectedGroupCount READ SelectedGroupCount NOTIFY selectedGroupCountChanged)
  Q_PROPERTY(Brannic::App::CommandBase* mergeSelectedCommand READ MergeSelectedCommand CONSTANT)
  Q_PROPERTY(Brannic::App::CommandBase* applyBulkLocationCommand READ ApplyBulkLocationCommand CONSTANT)
  Q_PROPERTY(Brannic::App::CommandBase* applyBulkEquipmentCommand READ ApplyBulkEquipmentCommand CONSTANT)
  Q_PROPERTY(Brannic::App::CommandBase* tickSelectedCommand READ TickSelectedCommand CONSTANT)
  Q_PROPERTY(Brannic::App::CommandBase* untickSelectedCommand READ UntickSelectedCommand CONSTANT)
  Q_PROPERTY(Brannic::App::CommandBase* includeAllCommand READ IncludeAllCommand CONSTANT)
  Q_PROPERTY(Brannic::App::CommandBase* includeNoneCommand READ IncludeNoneCommand CONSTANT)

 public:
  // The Upload table's selected rows, a copy taken at each selection change.
  // Rows are shared, so one that a rebuild or a merge took out of Groups stays
  // valid here until the next selection change.
  const RowList& Selection() const { return m_selection; }
  int SelectedGroupCount() const { return m_selectedGroupCount; }
  // Selection = rows; SelectedGroupCount = their number (its change re-queries
  // the selection's commands).
  void SetSelection(RowList rows);
  bool HasSelection() const { return m_selectedGroupCount > 0; }
  bool CanMerge() const { return m_selectedGroupCount > 1; }
  bool CanApplyBulkLocation() const { return HasSelection() && m_bulkLocation != nullptr; }
  bool CanApplyBulkEquipment() const { return HasSelection() && m_bulkEquipment != nullptr; }

  // The groups grouping made, by identity -> the merge key ("merge:" + 32
  // lower-case hexadecimal digits) they were merged under. Only grows during
  // the run. Keyed by identity, not by Key text: two groups whose keys read
  // alike are merged (or not) each on its own.
  using MergeMap = QHash<BatchGroupIdentity, QString>;
  const MergeMap& Merges() const { return m_merges; }
  static constexpr char kMergePrefix[] = "merge:";

  // Replaces the selected rows that are in Groups (at least two) by one
  // ticked row of their combined group, in the first one's place; remembers
  // the merge for later rebuilds; empties the selection; writes UploadStatus.
  void MergeSelected();
  // One group of all of `groups` (not empty, in order) under `key`: the first
  // one's target and site, the earliest date, the rig of the largest, the
  // first location and equipment set, the rigs of all gathered by identity.
  static BatchGroupPtr Combine(const std::vector<BatchGroupPtr>& groups, const QString& key);

  // The bulk card's records on the selected rows; nothing without a record.
  void ApplyBulkLocation();
  void ApplyBulkEquipment();
  // The upload tick on the selected rows, or on every row.
  void TickSelected() { SetIncluded(m_selection, true); }
  void UntickSelected() { SetIncluded(m_selection, false); }
  void IncludeAll() { SetIncluded(m_groups, true); }
  void IncludeNone() { SetIncluded(m_groups, false); }

  Command* MergeSelectedCommand();
  Command* ApplyBulkLocationCommand();
  Command* ApplyBulkEquipmentCommand();
  Command* TickSelectedCommand();
  Command* UntickSelectedCommand();
  Command* IncludeAllCommand();
  Command* IncludeNoneCommand();

 signals:
  void selectedGroupCountChanged();

 private:
  void SetIncluded(const RowList& rows, bool included);

  RowList m_selection;
  int m_selectedGroupCount = 0;
  MergeMap m_merges;
  Command* m_mergeSelectedCommand = nullptr;
  Command* m_applyBulkLocationCommand = nullptr;
  Command* m_applyBulkEquipmentCommand = nullptr;
  Command* m_tickSelectedCommand = nullptr;
  Command* m_untickSelectedCommand = nullptr;
  Command* m_includeAllCommand = nullptr;
  Command* m_includeNoneCommand = nullptr;

  // --- New locations and service records (BatchViewModelRecords.cpp) -------------------
  Q_PROPERTY(bool isNewLocationVisible READ IsNewLocationVisible NOTIFY isNewLocationVisibleChanged)
  Q_PROPERTY(QString newLocationFor READ NewLocationFor NOTIFY newLocationForChanged)
  Q_PROPERTY(QString newLocationName READ NewLocationName WRITE SetNewLocationName NOTIFY newLocationNameChanged)
  Q_PROPERTY(QString newLocationLatitude READ NewLocationLatitude WRITE SetNewLocationLatitude NOTIFY
                 newLocationLatitudeChanged)
  Q_PROPERTY(QString newLocationLongitude READ NewLocationLongitude WRITE SetNewLocationLongitude NOTIFY
                 newLocationLongitudeChanged)
  Q_PROPERTY(QString newLocationElevation READ NewLocationElevation WRITE SetNewLocationElevation NOTIFY
                 newLocationElevationChanged)
  Q_PROPERTY(QString newLocationFound READ NewLocationFound NOTIFY newLocationFoundChanged)
  Q_PROPERTY(QString newLocationError READ NewLocationError NOTIFY newLocationErrorChanged)
  Q_PROPERTY(bool newLocationAlsoEquipment READ NewLocationAlsoEquipment WRITE SetNewLocationAlsoEquipment NOTIFY
                 newLocationAlsoEquipmentChanged)
  Q_PROPERTY(bool canAlsoCreateEquipment READ CanAlsoCreateEquipment NOTIFY canAlsoCreateEquipmentChanged)
  Q_PROPERTY(QString newLocationEquipmentText READ NewLocationEquipmentText NOTIFY newLocationEquipmentTextChanged)
  Q_PROPERTY(bool isCreatingLocation READ IsCreatingLocation NOTIFY isCreatingLocationChanged)
  Q_PROPERTY(Brannic::App::CommandBase* newLocationForSelectionCommand READ NewLocationForSelectionCommand CONSTANT)
  Q_PROPERTY(Brannic::App::CommandBase* cancelNewLocationCommand READ CancelNewLocationCommand CONSTANT)
  Q_PROPERTY(Brannic::App::CommandBase* findNewLocationCommand READ FindNewLocationCommand CONSTANT)
  Q_PROPERTY(Brannic::App::CommandBase* createNewLocationCommand READ CreateNewLocationCommand CONSTANT)
  Q_PROPERTY(Brannic::App::CommandBase* createRecordsCommand READ CreateRecordsCommand CONSTANT)

 public:
  // The service pieces new records need: the API client that creates them
  // and the place-name search. Set once by the owner; both must outlive this
  // view model. Until then creating fails with the texts of a creation the
  // service refused, and a lookup finds nothing.
  void SetRecordServices(Sync::CorvaneClient& client, Sync::PlaceLookup& places);

  bool IsNewLocationVisible() const { return m_isNewLocationVisible; }
  const QString& NewLocationFor() const { return m_newLocationFor; }
  const QString& NewLocationName() const { return m_newLocationName; }
  void SetNewLocationName(const QString& value);
  const QString& NewLocationLatitude() const { return m_newLocationLatitude; }
  void SetNewLocationLatitude(const QString& value);
  const QString& NewLocationLongitude() const { return m_newLocationLongitude; }
  void SetNewLocationLongitude(const QString& value);
  const QString& NewLocationElevation() const { return m_newLocationElevation; }
  void SetNewLocationElevation(const QString& value);
  const QString& NewLocationFound() const { return m_newLocationFound; }
  const QString& NewLocationError() const { return m_newLocationError; }
  bool NewLocationAlsoEquipment() const { return m_newLocationAlsoEquipment; }
  void SetNewLocationAlsoEquipment(bool value);
  bool CanAlsoCreateEquipment() const { return m_canAlsoCreateEquipment; }
  const QString& NewLocationEquipmentText() const { return m_newLocationEquipmentText; }
  bool IsCreatingLocation() const { return m_isCreatingLocation; }
  // The rows the overlay was opened for, and the name for which saving at
  // 0, 0 was offered (none after opening).
  const RowList& NewLocationRows() const { return m_newLocationRows; }
  const std::optional<QString>& PlaceholderName() const { return m_placeholderName; }

  // An angle typed as decimal degrees or as degrees, minutes and seconds,
  // with an optional sign or hemisphere letter; none when it does not read,
  // is not finite or its size exceeds `limit` (the limit itself is accepted).
  static std::optional<double> ParseAngle(const QString& text, double limit);

  // Fills the overlay for `rows` (none: a location for no row) and shows it;
  // signed out, only UploadStatus asks to sign in.
  void OpenNewLocation(RowList rows);
  void NewLocationForSelection() { OpenNewLocation(m_selection); }
  void CancelNewLocation();
  // Looks the typed name up and fills the coordinates when found.
  QCoro::Task<bool> LookUpAsync();
  QCoro::Task<> FindNewLocationAsync();
  // Creates the overlay's location (and, when ticked, the proposed
  // equipment) and assigns it to the rows that now hold the overlay's
  // groups. Stops, assigning nothing, when the account changed while the
  // service answered.
  QCoro::Task<> CreateNewLocationAsync();
  // The row's "Create…" action: the overlay for a row without a location,
  // else, on confirmation, the proposed equipment.
  void CreateRecords(const BatchGroupRowPtr& row);
  // Creates what the row's group still needs and assigns it to the rows that
  // hold the group when the service answers. Does nothing while a creation
  // for the same group runs. When the account (service address and user
  // name) changed while the service answered, the record made for the old
  // account is not listed or assigned and no further request is sent: the
  // row's status says so.
  QCoro::Task<> CreateRecordsAsync(BatchGroupRowPtr row);
  // A creation for the group of `identity` is under way: the rows holding it
  // cannot create.
  bool IsCreatingRecords(const BatchGroupIdentity& identity) const { return m_creatingGroups.contains(identity); }
  // The row status (or overlay error) of a creation that stopped because
  // the account changed while the service answered.
  static constexpr char kAccountChangedWhileCreating[] =
      "The account changed meanwhile - nothing more was created or assigned.";

  Command* NewLocationForSelectionCommand();
  Command* CancelNewLocationCommand();
  AsyncCommand* FindNewLocationCommand();
  AsyncCommand* CreateNewLocationCommand();
  // Takes the row (a BatchGroupRow object) as its argument.
  Command* CreateRecordsCommand();

 signals:
  void isNewLocationVisibleChanged();
  void newLocationForChanged();
  void newLocationNameChanged();
  void newLocationLatitudeChanged();
  void newLocationLongitudeChanged();
  void newLocationElevationChanged();
  void newLocationFoundChanged();
  void newLocationErrorChanged();
  void newLocationAlsoEquipmentChanged();
  void canAlsoCreateEquipmentChanged();
  void newLocationEquipmentTextChanged();
  void isCreatingLocationChanged();

 private:
  void SetIsNewLocationVisible(bool value);
  void SetNewLocationFor(const QString& value);
  void SetNewLocationFound(const QString& value);
  void SetNewLocationError(const QString& value);
  void SetCanAlsoCreateEquipment(bool value);
  void SetNewLocationEquipmentText(const QString& value);
  void SetIsCreatingLocation(bool value);
  // The rows of Groups now holding one of `identities`, in table order.
  RowList RowsWithIdentities(const std::vector<BatchGroupIdentity>& identities) const;
  // Marks the group's creation as running or ended and re-announces
  // CanCreate on the rows holding it.
  void SetCreatingRecords(const BatchGroupIdentity& identity, bool creating);
  // The sign-in records are made under (SignInNow): a creation compares it
  // after every answer of the service, so a token pasted meanwhile (even one
  // keeping the user name) gets nothing made under the one before.
  std::optional<std::uint64_t> RecordAccount() const { return SignInNow(); }
  // The account's record with the created one's Id, else the created one
  // added to the account's list.
  EquipmentPtr ListedOrAdded(const Sync::Equipment& created);

  Sync::CorvaneClient* m_client = nullptr;
  Sync::PlaceLookup* m_places = nullptr;
  bool m_isNewLocationVisible = false;
  QString m_newLocationFor;
  QString m_newLocationName;
  QString m_newLocationLatitude;
  QString m_newLocationLongitude;
  QString m_newLocationElevation;
  QString m_newLocationFound;
  QString m_newLocationError;
  bool m_newLocationAlsoEquipment = false;
  bool m_canAlsoCreateEquipment = false;
  QString m_newLocationEquipmentText;
  bool m_isCreatingLocation = false;
  RowList m_newLocationRows;
  std::optional<QString> m_placeholderName;
  QSet<BatchGroupIdentity> m_creatingGroups;
  Command* m_newLocationForSelectionCommand = nullptr;
  Command* m_cancelNewLocationCommand = nullptr;
  AsyncCommand* m_findNewLocationCommand = nullptr;
  AsyncCommand* m_createNewLocationCommand = nullptr;
  Command* m_createRecordsCommand = nullptr;

  // --- Upload run and staging polls (BatchViewModelUpload.cpp) ---------------------
  Q_PROPERTY(Brannic::App::CommandBase* uploadReadyCommand READ UploadReadyCommand CONSTANT)

 public:
  // The Upload tab with the upload run: `channel` (the label text, the API
  // client, the staging clock) must outlive the view model. A view model made
  // without one never uploads (UploadReadyAsync does nothing).
  BatchViewModel(BatchAccount& account, UploadChannel& channel, AppSettings& settings, QObject* parent = nullptr);

  // The channel the run sends through, or null.
  UploadChannel* Channel() const { return m_uploadChannel; }

  // Not uploading and at least one row ticked and ready.
  bool CanUpload() const;
  // The run: sends every ticked, ready row in table order, one after the
  // other, then waits for the staging polls the sends started; writes
  // UploadStatus throughout. IsUploading is on while groups are being sent.
  QCoro::Task<> UploadReadyAsync();

  // How the send of one group ended.
  enum class GroupOutcome {
    Sent,        // the service took every frame sent
    NothingNew,  // every uploadable frame was on the service already
    Failed,      // nothing was taken (not assigned, refused records, an error,
                 // failed frames, a changed sign-in): the row says why
  };
  // How the staging poll of a sent group ended.
  enum class FilingOutcome {
    Filed,         // every frame filed
    FramesFailed,  // some frames not filed: the group was put back
    Unconfirmed,   // the poll failed, ran out of time or stopped because
                   // another account (or none) is signed in
  };
  struct StagingEnd {
    FilingOutcome Filing = FilingOutcome::Unconfirmed;
    // Not None: the frames put back are still in the ledger file.
    UploadLedger::WriteProblem LedgerProblem = UploadLedger::WriteProblem::None;
  };
  // A running staging poll, or none.
  using StagingPoll = std::optional<QCoro::Task<StagingEnd>>;
  struct GroupSend {
    GroupOutcome Outcome = GroupOutcome::Failed;
    // Not None: the sent frames did not reach the ledger file.
    UploadLedger::WriteProblem LedgerProblem = UploadLedger::WriteProblem::None;
    StagingPoll Poll = std::nullopt;
  };
  // Sends one row's new frames (SendGroupAsync) and passes its outcome and
  // poll on.
  QCoro::Task<GroupSend> UploadGroupAsync(BatchGroupRowPtr row, QStringList labels);
  // Follows the service's filing of `batchId` every 3 s for at most 30
  // minutes (on the channel's clock), writing the row's status. `sent` is the
  // number of records sent, `frames` the frames they came from, `account` the
  // ledger account (service address, user name) captured when the group was
  // sent: failed frames are forgotten under it. `signIn` is the sign-in that
  // sent it: the poll stops (filing unconfirmed) before a request once
  // another sign-in or none is held, so the batch id never goes out under
  // another token.
  QCoro::Task<StagingEnd> PollStagingAsync(BatchGroupRowPtr row, QString batchId, int sent, FrameList frames,
                                           std::optional<std::pair<QString, QString>> account,
                                           std::optional<std::uint64_t> signIn);

  // What an upload run did, counted as its groups and polls end.
  struct UploadTally {
    int Groups = 0;            // rows the run took
    int Failed = 0;            // of them, sends that put nothing on the service
    int Polls = 0;             // staging polls started
    int NotFiled = 0;          // polls that reported frames the service could not file
    int Unconfirmed = 0;       // polls that ended before the filing did
    // What kept sent frames from the ledger file (None: nothing did), the
    // first problem met.
    UploadLedger::WriteProblem Unrecorded = UploadLedger::WriteProblem::None;
    // What kept frames put back in the ledger file.
    UploadLedger::WriteProblem Unforgotten = UploadLedger::WriteProblem::None;
    int NothingNew = 0;  // rows whose every frame was on the service already
  };
  // The tally of the last run (of the run under way, while one runs).
  const UploadTally& LastUploadTally() const { return m_uploadTally; }
  // The run's closing text for `tally`; `stillFiling`: the groups are sent
  // and the polls still run.
  static QString UploadRunText(const UploadTally& tally, bool stillFiling);
  // A row's status when its group was not sent because another account (or
  // none) is signed in than the one its choices came from.
  static constexpr char kSignInChanged[] =
      "Not sent - the Corvane sign-in changed; check this row's location and equipment, then upload again.";

  static constexpr std::chrono::seconds kStagingInterval{3};
  static constexpr std::chrono::minutes kStagingLimit{30};

  // Waits until no worker of this view model runs (tests and headless
  // programs before they destroy it; the program never waits).
  void JoinWorkers() { m_workers->WaitIdle(); }

  AsyncCommand* UploadReadyCommand();

 private:
  // Sends the row's group; every outcome is written to the row's status.
  QCoro::Task<GroupSend> SendGroupAsync(BatchGroupRowPtr row, QStringList labels);
  // Writes an upload text to `row` and to the row now holding its group key,
  // when a rebuild replaced it meanwhile (a rebuild copies a status once,
  // while the run goes on writing to the row it took).
  void WriteUploadStatus(BatchGroupRow& row, const QString& text);
  // Sets the upload state of the frames sent from `row` and of the frames
  // with the same ledger keys in the row now holding its group key (a new
  // scan during the send or poll made new frame rows for the same files).
  void MarkSent(const BatchGroupRow& row, const FrameList& frames, const QString& syncNote);

  UploadChannel* m_uploadChannel = nullptr;
  // The threads that build a group's records; shared with each of them.
  std::shared_ptr<WorkerTracker> m_workers = std::make_shared<WorkerTracker>();
  AsyncCommand* m_uploadReadyCommand = nullptr;
  UploadTally m_uploadTally;
  // The sign-in held when the account's lists last changed (set at the end
  // of OnListsChanged): the rows' choices are records of its lists (signing
  // out keeps the rows' choices, so it keeps this too). A group is sent only
  // under this sign-in.
  std::optional<std::uint64_t> m_listsSignIn = SignInNow();
};

}  // namespace Brannic::App::ViewModels
