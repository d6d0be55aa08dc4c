/*
 * Turns the loaded frames into the rows of the Upload table and keeps them in step with the
 * account, its lists and the upload ledger. Rebuild groups the frames, fills in matches and
 * remembered choices, and makes new rows that take over what was set on the old ones. A new
 * sign-in empties the choices and puts them aside; the next change of the lists resolves them
 * again and matches what is still empty. Rows report back through callbacks, which m_rebuilding
 * and m_spreadSuspended hold off while this code changes the rows itself.
 */
#include "viewmodels/BatchViewModel.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include <QCollator>
#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QPointer>

#include "sessions/BatchGroupMatcher.h"
#include "sessions/UploadLedger.h"
#include "sessions/UserNumbers.h"
#include "viewmodels/BatchGroupRowsModel.h"

namespace Brannic::App::ViewModels {

namespace {

// "1 group", "2 groups": plain digits, the noun in the plural unless n is 1.
QString Counted(qsizetype n, const char* noun) {
  return QString::number(n) + QLatin1Char(' ') + QLatin1String(noun) + (n == 1 ? QString() : QStringLiteral("s"));
}

// Sets a flag for the life of the guard and clears it again however the
// guarded work ends.
class FlagGuard {
 public:
  explicit FlagGuard(bool& flag) : m_flag(flag) { m_flag = true; }
  // Clears the flag instead of restoring its earlier value, so two guards on one flag must not
  // nest: the inner one would end the outer one's protection early.
  ~FlagGuard() { m_flag = false; }
  FlagGuard(const FlagGuard&) = delete;
  FlagGuard& operator=(const FlagGuard&) = delete;

 private:
  bool& m_flag;
};

// The record of `list` that stands for `chosen` after a reload: the same
// record when it is still listed, else the listed one with the same Id, else
// null. Each load makes new records, so identity alone would drop every
// choice the user made.
template <class Ptr>
Ptr Reresolve(const Ptr& chosen, const std::vector<Ptr>& list) {
  if (chosen == nullptr) return nullptr;
  if (std::find(list.begin(), list.end(), chosen) != list.end()) return chosen;
  // The list may hold null entries, so each is tested before its Id is read.
  const auto same = std::find_if(list.begin(), list.end(),
                                 [&](const Ptr& record) { return record != nullptr && record->Id == chosen->Id; });
  return same == list.end() ? nullptr : *same;
}

// The day is the user's local one, not the UTC one: 23:30 UTC already falls on the next day for a
// user one hour ahead.
QString LocalDay(Engine::UtcTime time) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  return QLocale().toString(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toLocalTime(), QStringLiteral("d MMM yyyy"));
}

}  // namespace

// The project choice list is made once here and later refilled in place, because every row shares
// this one object and would not notice a replacement.
BatchViewModel::BatchViewModel(BatchAccount& account, AppSettings& settings, QObject* parent)
    : ObservableObject(parent),
      m_account(account),
      m_settings(settings),
      m_groupsModel(new BatchGroupRowsModel(this)),
      m_projectChoices(std::make_shared<ProjectList>()) {
  m_account.SubscribeListsChanged(this, [this] { OnListsChanged(); });
  m_account.SubscribeSignInChanged(this, [this] { OnSignInChanged(); });
}

BatchViewModel::~BatchViewModel() = default;

QAbstractItemModel* BatchViewModel::GroupsItemModel() const { return m_groupsModel; }

// Searches in table order, so of two rows with the same identity the upper one is returned; null
// when the table has none. The returned pointer keeps the row alive even if a rebuild replaces it.
BatchGroupRowPtr BatchViewModel::RowWithIdentity(const BatchGroupIdentity& identity) const {
  for (const BatchGroupRowPtr& row : m_groups) {
    if (row->Group()->Identity() == identity) return row;
  }
  return nullptr;
}

// --- Observable properties -----------------------------------------------------
// Texts compare ordinally: an absent and an empty text are the same to the
// reader, so neither announces a change to the other.

void BatchViewModel::SetStatus(const QString& value) {
  if (m_status != value) Set(m_status, value, KnownProperty::Status);
}

void BatchViewModel::SetSummary(const QString& value) {
  if (m_summary != value) Set(m_summary, value, KnownProperty::Summary);
}

void BatchViewModel::SetUploadStatus(const QString& value) {
  if (m_uploadStatus != value) Set(m_uploadStatus, value, KnownProperty::UploadStatus);
}

void BatchViewModel::SetIsUploading(bool value) {
  // CanUpload reads this flag, so the upload command is handed along with the change.
  Set(m_isUploading, value, KnownProperty::IsUploading, {}, {m_uploadReadyCommand});
}

void BatchViewModel::SetBulkLocation(LocationPtr value) {
  Set(m_bulkLocation, std::move(value), KnownProperty::BulkLocation, {}, {m_applyBulkLocationCommand});
}

void BatchViewModel::SetBulkEquipment(EquipmentPtr value) {
  Set(m_bulkEquipment, std::move(value), KnownProperty::BulkEquipment, {}, {m_applyBulkEquipmentCommand});
}

// --- Rebuild ----------------------------------------------------------------------

BatchGroupRowPtr BatchViewModel::MakeRow(const BatchGroupPtr& group, const QString& originalTarget) {
  auto row = std::make_shared<BatchGroupRow>(group, m_account.Locations(), m_account.Equipments());
  // The group may already carry a remembered correction here, so the target as grouping made it
  // comes in separately; corrections are stored under that text.
  row->SetOriginalTarget(originalTarget);
  row->SetAvailableProjects(m_projectChoices);
  // A row may outlive this view model in an upload run's snapshot.
  const QPointer<BatchViewModel> self(this);
  row->CountsChanged = [self] {
    if (self) self->RefreshCounts();
  };
  row->EquipmentChosen = [self](BatchGroupRow& chosen) {
    if (self) self->SpreadEquipment(chosen);
  };
  row->RememberTarget = [self](const QString& original, const QString& corrected) {
    if (self) self->RememberTarget(original, corrected);
  };
  // Captures the group's identity by value and not the row: a row that held itself through its own
  // callback would never be freed. Once the view model is gone the answer is false.
  row->CreatingRecords = [self, identity = group->Identity()] { return self && self->IsCreatingRecords(identity); };
  return row;
}

void BatchViewModel::Rebuild() {
  // Must come first: NoteUploaded below reads each frame's synced mark, which is set here.
  MarkUploaded();

  std::vector<BatchGroupPtr> groups = BatchGroupBuilder::Build(m_frames, m_memo);
  m_memo.Prune();
  // While a new sign-in's lists are awaited, the account may still hold the lists of the one
  // before, so nothing is matched against them.
  if (SignedIn() && !m_listsAwaited) {
    BatchGroupMatcher::AutoMatchLocations(groups, m_account.Locations(), kLocationRadiusKm);
    BatchGroupMatcher::AutoMatchEquipment(groups, m_account.Equipments());
    // Runs after the automatic match so that equipment remembered for the same gear replaces
    // whatever the matcher proposed.
    ApplyRememberedGear(groups);
  }
  groups = ApplyMerges(std::move(groups));

  // The previous rows by group identity (not by Key text, which two groups
  // can share); of two with one identity the first wins, so they are indexed
  // from the last.
  QHash<BatchGroupIdentity, BatchGroupRowPtr> previous;
  for (auto it = m_groups.rbegin(); it != m_groups.rend(); ++it) previous.insert((*it)->Group()->Identity(), *it);

  RowList rows;
  rows.reserve(groups.size());
  {
    // Ticking or matching a row calls back into RefreshCounts while m_groups still holds the old
    // rows. The flag turns those calls into no-ops, and its scope has to close before the real
    // refresh further down.
    FlagGuard rebuilding(m_rebuilding);
    for (const BatchGroupPtr& group : groups) {
      const BatchGroupRowPtr before = previous.value(group->Identity());
      if (before != nullptr) {
        // Earlier choices win over fresh matches. They are written into the group before MakeRow
        // because a new row takes its starting selections from its group.
        if (before->SelectedLocation() != nullptr) group->Location = before->SelectedLocation();
        if (before->SelectedEquipment() != nullptr) group->Equipment = before->SelectedEquipment();
        // Review stays due only if the new match asks for it and the old row had not settled it,
        // so a rebuild never brings back a flag the user has cleared.
        group->EquipmentNeedsReview = group->EquipmentNeedsReview && before->Group()->EquipmentNeedsReview;
        if (before->SelectedLocation() != nullptr) group->NeedsNewLocation = false;
        if (before->SelectedEquipment() != nullptr) group->NeedsNewEquipment = false;
      }

      // Read before the correction replaces it. With a correction from "M 31" to "Andromeda", the
      // row shows "Andromeda" while its OriginalTarget stays "M 31", and a second correction is
      // stored under "M 31" again.
      const QString original = group->Target;
      const auto corrected = m_settings.TargetOverrides.constFind(original);
      if (corrected != m_settings.TargetOverrides.constEnd()) group->Target = *corrected;

      BatchGroupRowPtr row = MakeRow(group, original);
      MatchProject(*row);
      if (before != nullptr) {
        // Set after MatchProject and without NoteUploaded, so a row the user ticked again stays
        // ticked through a rebuild.
        row->SetIsIncluded(before->IsIncluded());
        // Status texts can quote frame numbers: "3 of 10 frames already uploaded" would be wrong
        // for a group that has grown to 12, so the old texts are carried over only at an equal
        // count.
        if (before->FrameCount() == row->FrameCount()) {
          row->SetStatus(before->Status());
          row->SetLedgerNote(before->LedgerNote());
        }
      } else {
        NoteUploaded(*row);
      }
      rows.push_back(std::move(row));
    }
  }
  // The list is copied here and moved into the model on the next line; both then share the same
  // row objects in the same order.
  m_groups = rows;
  m_groupsModel->Reset(std::move(rows));

  RefreshCounts();
  UpdateHeadline();
  RefreshCounts();
}

// Frames taken for already processed are subtracted from the total and named in a second sentence.
// With 40 frames, 3 of them left out, and 2 groups, the text starts "2 groups from 37 light
// frames. 3 left out: they look processed or stacked".
void BatchViewModel::UpdateHeadline() {
  const int left = BatchGroupBuilder::CountIntegrated(m_frames);
  const auto groups = static_cast<qsizetype>(m_groups.size());
  QString text;
  if (groups > 0) {
    const auto lights = static_cast<qsizetype>(m_frames.size()) - left;
    text = Counted(groups, "group") + QStringLiteral(" from ") + Counted(lights, "light frame") + QLatin1Char('.');
  } else if (!m_frames.empty()) {
    text = QStringLiteral("No light frames to group.");
  } else {
    text = QString::fromUtf8(kInitialStatus);
  }
  if (left > 0) {
    text += QLatin1Char(' ') + QString::number(left) + QStringLiteral(" left out: ") +
            (left == 1 ? QStringLiteral("it looks") : QStringLiteral("they look")) +
            QStringLiteral(" processed or stacked (float data, over 10 minutes, or a stacking tool's name).");
  }
  SetStatus(text);
}

// --- Upload ledger ------------------------------------------------------------------

std::optional<std::pair<QString, QString>> BatchViewModel::UploadAccount() const {
  const QString user = m_account.Username();
  // The ledger is read per server and user, so a sign-in without a user name counts as no account.
  if (!m_account.IsSignedIn() || user.isEmpty()) return std::nullopt;
  return std::make_pair(m_account.BaseUrl(), user);
}

// Sets each frame's sync note from the ledger of the signed-in account. Returns false and touches
// nothing without an account. `changed` is only ever set to true, so the caller must start it at
// false.
bool BatchViewModel::MarkUploaded(bool* changed) {
  const auto account = UploadAccount();
  if (!account) return false;
  UploadLedger& ledger = UploadLedger::Current();
  // On the first call, or when server or user differ from the last call, the ledger is invalidated
  // before it is read for the new account.
  if (!m_ledgerAccount.Known || m_ledgerAccount.Server != account->first || m_ledgerAccount.User != account->second) {
    ledger.Invalidate();
  }
  m_ledgerAccount = {true, account->first, account->second};

  const std::shared_ptr<const UploadLedger::Map> known = ledger.Known(account->first, account->second);
  const QString synced = QString::fromLatin1(FrameRow::kSynced);
  const QString light = QString::fromLatin1(FrameRow::kLight);
  for (const FrameRowPtr& frame : m_frames) {
    const bool uploaded = known->contains(UploadLedger::Key(*frame));
    // Three cases: a frame in the ledger becomes synced; a frame marked synced but not in this
    // account's ledger goes back to a plain light; any other frame keeps the note it has.
    const QString& note = uploaded ? synced : frame->IsSynced() ? light : frame->SyncNote();
    if (note == frame->SyncNote()) continue;
    frame->SetSyncNote(note);
    if (changed != nullptr) *changed = true;
  }
  return true;
}

void BatchViewModel::NoteUploaded(BatchGroupRow& row) {
  int uploadable = 0;
  std::vector<const FrameRow*> done;
  for (const FrameRowPtr& frame : row.Group()->Frames) {
    // Frames that cannot be uploaded are left out of both numbers, otherwise a group containing
    // one could never count as fully uploaded.
    if (!frame->CanUpload()) continue;
    ++uploadable;
    if (frame->IsSynced()) done.push_back(frame.get());
  }
  if (done.empty()) {
    // Nothing of the row is on the service for the account now signed in: a
    // note the ledger wrote for another account would tell a wrong story.
    if (!row.LedgerNote().isEmpty() && row.Status() == row.LedgerNote()) row.SetStatus(QString());
    // Only a status that still equals the ledger's own note was cleared above; a text written by
    // someone else, such as an upload run, stays.
    row.SetLedgerNote(QString());
    return;
  }
  const auto account = UploadAccount();
  if (!account) return;
  const std::shared_ptr<const UploadLedger::Map> known = UploadLedger::Current().Known(account->first, account->second);

  std::optional<Engine::UtcTime> latest;
  for (const FrameRow* frame : done) {
    const auto found = known->constFind(UploadLedger::Key(*frame));
    // Keeps the newest upload time of the finished frames. If none of them is found in the ledger,
    // the note simply carries no day.
    if (found != known->constEnd() && (!latest || *found > *latest)) latest = *found;
  }
  const QString when = latest ? QStringLiteral(" on ") + LocalDay(*latest) : QString();

  const auto count = static_cast<int>(done.size());
  QString note;
  // A fully uploaded row is unticked so that it is not sent again. A partly uploaded one keeps its
  // tick: with 3 of 10 done, the note says that Upload sends the other 7.
  if (count == uploadable) {
    row.SetIsIncluded(false);
    note = QStringLiteral("Already on Corvane - uploaded") + when + QLatin1Char('.');
  } else {
    note = QString::number(count) + QStringLiteral(" of ") + QString::number(uploadable) +
           QStringLiteral(" frames already uploaded") + when + QStringLiteral(" - Upload sends the other ") +
           QString::number(uploadable - count) + QLatin1Char('.');
  }
  // The same text goes into both places; comparing them later shows whether the status is still
  // the ledger's.
  row.SetLedgerNote(note);
  row.SetStatus(note);
}

// --- Remembered gear and targets -----------------------------------------------------

void BatchViewModel::ApplyRememberedGear(const std::vector<BatchGroupPtr>& groups) {
  const std::vector<EquipmentPtr>& equipment = m_account.Equipments();
  for (const BatchGroupPtr& group : groups) {
    // A group of mixed gear has no single rig to which one remembered equipment could apply.
    if (group->MixedGear) continue;
    const auto remembered = m_settings.GearEquipment.constFind(group->GearIdentity);
    if (remembered == m_settings.GearEquipment.constEnd()) continue;
    const auto listed = std::find_if(equipment.begin(), equipment.end(), [&](const EquipmentPtr& record) {
      return record != nullptr && record->Id == *remembered;
    });
    // The remembered Id is not among this account's equipment, so the group keeps what the matcher
    // gave it.
    if (listed == equipment.end()) continue;
    // Writes the group only. Callers have to pass the result on to the row afterwards, by making
    // the row or by setting its selection.
    group->Equipment = *listed;
    group->NeedsNewEquipment = false;
    group->EquipmentNeedsReview = false;
  }
}

// Gives equipment chosen on one row to the other rows with the same gear that have none yet. Rows
// that already have equipment keep it, so a choice never overwrites another.
void BatchViewModel::SpreadEquipment(BatchGroupRow& row) {
  if (m_spreadSuspended) return;
  const BatchGroup& chosen = *row.Group();
  // Groups without gear details all share the empty identity; spreading on it would join rigs that
  // have nothing in common.
  if (chosen.MixedGear || chosen.GearIdentity.isEmpty()) return;
  // The rows changed here call back into this method; the guard makes those
  // calls do nothing, so a choice spreads one step only.
  FlagGuard suspended(m_spreadSuspended);
  // Works on a copy, because setting a row's equipment runs callbacks and the loop must not depend
  // on m_groups staying untouched.
  const RowList rows = m_groups;
  for (const BatchGroupRowPtr& other : rows) {
    if (other.get() == &row || other->SelectedEquipment() != nullptr) continue;
    const BatchGroup& group = *other->Group();
    if (!group.MixedGear && group.GearIdentity == chosen.GearIdentity) {
      other->SetSelectedEquipment(row.SelectedEquipment());
    }
  }
}

void BatchViewModel::RememberTarget(const QString& original, const QString& corrected) {
  // A later correction of the same original target replaces the earlier one. It is saved at once,
  // and the next Rebuild applies it.
  m_settings.TargetOverrides.insert(original, corrected);
  m_settings.Save();
}

// --- Projects -----------------------------------------------------------------------

const ProjectMatcher::Index& BatchViewModel::ProjectIndex() {
  // Built on first use and kept for the following rows. Whoever changes the choice list must reset
  // it, as it describes the list's content at the time it was built.
  if (!m_projectIndex) m_projectIndex.emplace(*m_projectChoices);
  return *m_projectIndex;
}

void BatchViewModel::MatchProject(BatchGroupRow& row) {
  if (m_projectChoices->empty()) {
    // Even without choices the row must announce, since its selected project is derived from the
    // list and is now null.
    row.NotifyProjectChanged();
    return;
  }
  BatchGroup& group = *row.Group();
  const auto match = ProjectMatcher::Find(group.Target, group.Position(), ProjectIndex());
  // An exact match needs no change, because the row derives its project from a target of the same
  // name. Any other match renames the target to the project's name so that this lookup succeeds.
  if (match && match->How != ProjectMatcher::How::Exact) {
    const QString before = group.Target;
    group.Target = match->Project->Name.value_or(QString());
    // A match by sky position alone waits for the user: the rename shows in the row, but it is
    // remembered as a correction only once it is confirmed.
    if (match->How == ProjectMatcher::How::Position) {
      row.SetProjectNeedsConfirm(true);
      row.SetProjectNote(QStringLiteral("matched by position (") +
                         UserNumbers::Fixed(match->SeparationDeg.value_or(0), 1) + QStringLiteral("° from where \"") +
                         before + QStringLiteral("\" points) - confirm"));
    }
    // The group was written directly, because the row's own setter would store the name as a
    // correction and drop a pending match. The notice that setter gives is therefore raised here.
    row.RaisePropertyChanged(QStringLiteral("TargetLabel"));
  }
  row.NotifyProjectChanged();
}

void BatchViewModel::RefreshProjectChoices() {
  m_projectChoices->clear();
  // The index was built from the old records and would go on matching against them.
  m_projectIndex.reset();
  const std::vector<ProjectPtr>& projects = m_account.Projects();
  // Without projects the list stays fully empty, lacking even the "+ New project" entry, and rows
  // then report no selected project.
  if (projects.empty()) return;
  ProjectList sorted;
  for (const ProjectPtr& project : projects) {
    // Null records are dropped here because the comparison below reads both names without a test.
    if (project != nullptr) sorted.push_back(project);
  }
  QCollator collator{QLocale()};
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  // Names that differ only in case, like "m31" and "M31", compare equal, and the stable sort
  // leaves them in the account's order.
  std::stable_sort(sorted.begin(), sorted.end(), [&](const ProjectPtr& a, const ProjectPtr& b) {
    return collator.compare(a->Name.value_or(QString()), b->Name.value_or(QString())) < 0;
  });
  m_projectChoices->push_back(NewProjectChoice());
  m_projectChoices->insert(m_projectChoices->end(), sorted.begin(), sorted.end());
}

void BatchViewModel::ConfirmAllProjects() {
  // Rows are collected first and confirmed afterwards, since confirming clears the very flag this
  // loop selects by and runs the rows' callbacks. Unticked rows keep their pending match.
  RowList pending;
  for (const BatchGroupRowPtr& row : m_groups) {
    if (row->IsIncluded() && row->ProjectNeedsConfirm()) pending.push_back(row);
  }
  for (const BatchGroupRowPtr& row : pending) row->ConfirmProjectCommand()->execute();
  RefreshCounts();
}

// --- Matching again after the lists change ------------------------------------------

void BatchViewModel::OnListsChanged() {
  // The lists are now the sign-in's own, or cleared by a sign-out.
  m_listsAwaited = false;
  // The order matters. Rematch needs the new project choices, and the choices put aside must
  // return before it runs; otherwise it would fill an empty row with an automatic match and the
  // user's own choice would be skipped.
  RefreshProjectChoices();
  // Signed out, what was put aside waits for the next sign-in's lists.
  if (SignedIn()) TakeChoicesBack();
  ReresolveBulkChoices();
  Rematch();
  // Signed out, the rows keep their choices, and so does this.
  if (auto signedIn = SignInNow()) m_listsSignIn = signedIn;
}

void BatchViewModel::OnSignInChanged() {
  // Signed out, the rows keep their choices: nothing is sent without a
  // sign-in, and the next one puts them aside here.
  const auto signIn = SignInNow();
  // Nothing to do when signed out, or when the lists at hand were already loaded for this sign-in.
  if (!signIn || signIn == m_listsSignIn) return;
  m_listsAwaited = true;
  // The project choices are the sign-in before's too; the targets' texts stay.
  m_projectChoices->clear();
  m_projectIndex.reset();

  // Only a real choice is put aside. If the sign-in changes twice before lists arrive, the second
  // pass finds null here and must not wipe what the first one saved.
  if (m_bulkLocation != nullptr) m_bulkLocationAside = m_bulkLocation;
  if (m_bulkEquipment != nullptr) m_bulkEquipmentAside = m_bulkEquipment;
  SetBulkLocation(nullptr);
  SetBulkEquipment(nullptr);
  {
    // Emptying a row's equipment must not spread, and of two rows of one
    // group the first in table order keeps its choices aside.
    FlagGuard suspended(m_spreadSuspended);
    QSet<BatchGroupIdentity> seen;
    const RowList rows = m_groups;
    for (const BatchGroupRowPtr& row : rows) {
      const BatchGroupIdentity identity = row->Group()->Identity();
      const bool first = !seen.contains(identity);
      seen.insert(identity);
      // Stands before the skip below because every row's selected project has changed with the
      // emptied choice list, even for rows with nothing to put aside.
      row->NotifyProjectChanged();
      // A row emptied by an earlier change keeps what was put aside then.
      if (row->SelectedLocation() == nullptr && row->SelectedEquipment() == nullptr) continue;
      ChoicesAside aside;
      aside.Location = row->SelectedLocation();
      aside.Equipment = row->SelectedEquipment();
      // Has to be read before the equipment is set to null, as that setter clears the group's
      // review flag.
      aside.EquipmentNeedsReview = row->Group()->EquipmentNeedsReview;
      // Keyed by group identity and not by row, so the choices still find their place if a rebuild
      // makes new rows before the lists arrive.
      if (first) m_choicesAside.insert(identity, aside);
      row->SetSelectedLocation(nullptr);
      row->SetSelectedEquipment(nullptr);
      row->RefreshVerdicts();
    }
  }
  if (m_locationChoices != nullptr) SyncChoices();
  RefreshCounts();
}

// Restores what OnSignInChanged put aside, but only into empty places, so a choice made in the
// meantime wins. A record whose Id is not in the new lists is given up.
void BatchViewModel::TakeChoicesBack() {
  const std::vector<LocationPtr>& locations = m_account.Locations();
  const std::vector<EquipmentPtr>& equipment = m_account.Equipments();
  if (m_bulkLocation == nullptr) SetBulkLocation(Reresolve(m_bulkLocationAside, locations));
  if (m_bulkEquipment == nullptr) SetBulkEquipment(Reresolve(m_bulkEquipmentAside, equipment));
  // Each put-aside choice gets one attempt, whether or not its record was found; keeping it would
  // let it reappear at some later reload.
  m_bulkLocationAside = nullptr;
  m_bulkEquipmentAside = nullptr;
  if (m_choicesAside.isEmpty()) return;
  {
    FlagGuard suspended(m_spreadSuspended);
    const RowList rows = m_groups;
    for (const BatchGroupRowPtr& row : rows) {
      const auto aside = m_choicesAside.constFind(row->Group()->Identity());
      if (aside == m_choicesAside.constEnd()) continue;
      if (row->SelectedLocation() == nullptr) row->SetSelectedLocation(Reresolve(aside->Location, locations));
      if (row->SelectedEquipment() != nullptr) continue;
      if (EquipmentPtr found = Reresolve(aside->Equipment, equipment)) {
        row->SetSelectedEquipment(std::move(found));
        // Choosing clears the review flag; the choice put aside had its own.
        row->Group()->EquipmentNeedsReview = aside->EquipmentNeedsReview;
      }
    }
  }
  m_choicesAside.clear();
}

void BatchViewModel::ReresolveBulkChoices() {
  // A bulk choice that is no longer listed becomes null.
  SetBulkLocation(Reresolve(m_bulkLocation, m_account.Locations()));
  SetBulkEquipment(Reresolve(m_bulkEquipment, m_account.Equipments()));
}

void BatchViewModel::Rematch() {
  // Signed out, the lists may be empty, and resolving against them would take away every choice
  // the rows are meant to keep.
  if (m_groups.empty() || !SignedIn()) return;
  bool notesChanged = false;
  if (MarkUploaded(&notesChanged)) {
    const RowList rows = m_groups;
    // Runs for old rows too, unlike in Rebuild, because the ledger may now be another account's
    // and its notes must follow.
    for (const BatchGroupRowPtr& row : rows) NoteUploaded(*row);
  }
  {
    FlagGuard suspended(m_spreadSuspended);
    RematchRows();
  }
  // Another account's ledger may have put frames on or off the service.
  if (notesChanged) emit syncNotesChanged();
}

void BatchViewModel::RematchRows() {
  const std::vector<LocationPtr>& locations = m_account.Locations();
  const std::vector<EquipmentPtr>& equipment = m_account.Equipments();
  const RowList rows = m_groups;
  for (const BatchGroupRowPtr& row : rows) {
    const BatchGroupPtr& group = row->Group();
    // The group follows the row's choices; here it takes the reloaded records
    // first, and the row takes them from the group below.
    group->Location = Reresolve(row->SelectedLocation(), locations);
    group->Equipment = Reresolve(row->SelectedEquipment(), equipment);

    // The matchers take a list. This one shares the row's own group, so their results land in it
    // directly.
    const std::vector<BatchGroupPtr> one{group};
    // Only an empty place is matched; a choice that survived the reload is not put up for matching
    // again.
    if (group->Location == nullptr) BatchGroupMatcher::AutoMatchLocations(one, locations, kLocationRadiusKm);
    if (group->Equipment == nullptr) {
      BatchGroupMatcher::AutoMatchEquipment(one, equipment);
      ApplyRememberedGear(one);
    }

    // Choosing equipment clears the review flag; a match made here keeps it.
    const bool review = group->EquipmentNeedsReview;
    // Hands the group's records to the row, which announces the change. Without this the row would
    // still hold records of the previous load.
    row->SetSelectedLocation(group->Location);
    row->SetSelectedEquipment(group->Equipment);
    group->EquipmentNeedsReview = review;

    // A row awaiting confirmation already bears the name of the project found for it, so matching
    // now would start from that name and not from the original target.
    if (!row->ProjectNeedsConfirm()) MatchProject(*row);
    // The review flag was put back without a notice, so the verdicts that may depend on it are
    // announced again.
    row->RefreshVerdicts();
  }
  RefreshCounts();
}

// --- Counts and texts ---------------------------------------------------------------

int BatchViewModel::ReadyCount() const {
  return static_cast<int>(
      std::count_if(m_groups.begin(), m_groups.end(), [](const auto& row) { return row->IsIncluded() && row->IsReady(); }));
}

int BatchViewModel::ProjectsToConfirm() const {
  return static_cast<int>(std::count_if(m_groups.begin(), m_groups.end(), [](const auto& row) {
    return row->IsIncluded() && row->ProjectNeedsConfirm();
  }));
}

QString BatchViewModel::UploadButtonText() const {
  // The texts go from the best case to the most basic obstacle: something ready, nothing ticked, a
  // missing assignment, then a missing confirmation.
  const int ready = ReadyCount();
  if (ready > 0) return QStringLiteral("Upload ") + Counted(ready, "group");
  bool anyTicked = false;
  bool settled = true;  // every ticked row that is not ready has location, equipment and one rig
  for (const BatchGroupRowPtr& row : m_groups) {
    if (!row->IsIncluded()) continue;
    anyTicked = true;
    if (row->IsReady()) continue;
    // One such row decides the text. If one ticked row lacks a location and another only awaits
    // its project match, the button asks for the assignment first.
    if (row->SelectedLocation() == nullptr || row->SelectedEquipment() == nullptr || row->Group()->MixedGear) {
      settled = false;
    }
  }
  if (!anyTicked) return QStringLiteral("Upload 0 groups");
  if (!settled) return QStringLiteral("Assign location & equipment to upload");
  return ProjectsToConfirm() > 0 ? QStringLiteral("Confirm the project matches (✓) to upload")
                                 : QStringLiteral("Confirm the matches to upload");
}

QString BatchViewModel::ConfirmProjectsText() const {
  const int n = ProjectsToConfirm();
  if (n == 1) return QStringLiteral("✓ Confirm 1 project match");
  return QStringLiteral("✓ Confirm ") + QString::number(n) + QStringLiteral(" project matches");
}

void BatchViewModel::RefreshCounts() {
  if (m_rebuilding) return;
  // These values are worked out on each read and not stored, so there is no old value to compare
  // and the notices go out every time.
  RaisePropertyChanged(QStringLiteral("ReadyCount"));
  RaisePropertyChanged(QStringLiteral("UploadButtonText"));
  RaisePropertyChanged(QStringLiteral("ProjectsToConfirm"));
  RaisePropertyChanged(QStringLiteral("HasProjectsToConfirm"));
  RaisePropertyChanged(QStringLiteral("ConfirmProjectsText"));
  // The command is created on first request, so it may not exist yet.
  if (m_uploadReadyCommand != nullptr) m_uploadReadyCommand->RaiseCanExecuteChanged();

  if (m_groups.empty()) {
    SetSummary(QString());
    return;
  }
  qsizetype frames = 0;
  int ready = 0;
  for (const BatchGroupRowPtr& row : m_groups) {
    frames += row->FrameCount();
    // Counts ready rows whether ticked or not, unlike ReadyCount. With 3 ready rows and one of
    // them unticked, the summary says "3 of 3 groups ready" while the button says "Upload 2
    // groups".
    if (row->IsReady()) ++ready;
  }
  SetSummary(Counted(frames, "frame") + QStringLiteral(", ") + QString::number(ready) + QStringLiteral(" of ") +
             Counted(static_cast<qsizetype>(m_groups.size()), "group") + QStringLiteral(" ready"));
}

// --- Upload command -----------------------------------------------------------------

bool BatchViewModel::CanUpload() const { return !m_isUploading && ReadyCount() > 0; }

// --- Commands -----------------------------------------------------------------------

Command* BatchViewModel::ConfirmAllProjectsCommand() {
  // Each command is made when first asked for and then reused, with this view model as its parent,
  // so the `this` its callbacks capture stays valid for as long as the parent owns it.
  return CommandOnce(m_confirmAllProjectsCommand,
                     [this] { return new Command([this] { ConfirmAllProjects(); }, {}, this); });
}

Command* BatchViewModel::RescanCommand() {
  return CommandOnce(m_rescanCommand, [this] { return new Command([this] { Rescan(); }, {}, this); });
}

AsyncCommand* BatchViewModel::UploadReadyCommand() {
  return CommandOnce(m_uploadReadyCommand, [this] {
    // CanUpload is the command's condition. It depends on the rows and on m_isUploading, so
    // changes to either have to be reported to the command, as RefreshCounts and SetIsUploading
    // do.
    return new AsyncCommand([this]() -> QCoro::Task<> { return UploadReadyAsync(); }, [this] { return CanUpload(); },
                            this);
  });
}

}  // namespace Brannic::App::ViewModels
