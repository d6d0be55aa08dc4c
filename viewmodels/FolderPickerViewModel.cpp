/*
 * Lists the folders under a root that hold frames, lets the user filter and tick them, and passes
 * the ticked paths to a callback. ListAsync walks the root on a worker, then builds one shared
 * FolderChoice for each folder found and keeps them in m_allFolders. ApplyFilter gives the model
 * the ones to show, the same objects, so ticks outlast a change of filter. A tick goes through the
 * choice's callback to OnChoiceChanged, which keeps the running totals, while the model passes it
 * on to its views. A newer listing stops the older, and m_listingCancel tells which is current.
 */
#include "viewmodels/FolderPickerViewModel.h"

#include <algorithm>

#include <QDir>
#include <QPointer>
#include <QScopedValueRollback>

#include "storage/FrameFiles.h"
#include "storage/NativePaths.h"
#include "viewmodels/FireAndForget.h"
#include "viewmodels/FolderWalks.h"

namespace Brannic::App::ViewModels {

namespace {

// Empty for 1 and "s" for any other count, so 0 reads "0 frames".
QString Plural(long long count) { return count == 1 ? QString() : QStringLiteral("s"); }

enum Role { RowObjectRole = Qt::UserRole + 1, FullPathRole, RelativePathRole, FramesRole, FrameLabelRole, IsCheckedRole };

}  // namespace

// --- FolderChoice ---------------------------------------------------------------------

FolderChoice::FolderChoice(QString fullPath, QString relativePath, int frames,
                           std::function<void(FolderChoice&)> changed)
    : m_fullPath(std::move(fullPath)),
      m_relativePath(std::move(relativePath)),
      m_frames(frames),
      m_changed(std::move(changed)) {}

QString FolderChoice::FrameLabel() const {
  return QString::number(m_frames) + QStringLiteral(" frame") + Plural(m_frames);
}

void FolderChoice::SetIsChecked(bool value) {
  SetWithHook(m_isChecked, value, KnownProperty::IsChecked, {}, [this](bool) {
    // Empty after Detach, so a choice that somebody still holds can be ticked without calling into
    // a picker that may be gone.
    if (m_changed) m_changed(*this);
  });
}

// --- FolderChoicesModel -----------------------------------------------------------------

int FolderChoicesModel::rowCount(const QModelIndex& parent) const {
  // The list is flat: a valid parent is one of its rows, and rows have no children.
  return parent.isValid() ? 0 : static_cast<int>(m_items.size());
}

QVariant FolderChoicesModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
  FolderChoice* choice = m_items[static_cast<std::size_t>(index.row())].get();
  switch (role) {
    case RowObjectRole:
      return QVariant::fromValue(static_cast<QObject*>(choice));
    case Qt::DisplayRole:
    case RelativePathRole:
      return choice->RelativePath();
    case FullPathRole:
      return choice->FullPath();
    case FramesRole:
      return choice->Frames();
    case FrameLabelRole:
      return choice->FrameLabel();
    case IsCheckedRole:
      return choice->IsChecked();
    default:
      return {};
  }
}

QHash<int, QByteArray> FolderChoicesModel::roleNames() const {
  return {{RowObjectRole, "rowObject"}, {FullPathRole, "fullPath"},     {RelativePathRole, "relativePath"},
          {FramesRole, "frames"},       {FrameLabelRole, "frameLabel"}, {IsCheckedRole, "isChecked"}};
}

void FolderChoicesModel::Reset(std::vector<ChoicePtr> items) {
  beginResetModel();
  // The picker shares these choices and may show them again, so the old connections must go;
  // otherwise each filter change would add one more dataChanged per tick.
  for (const QMetaObject::Connection& connection : m_connections) disconnect(connection);
  m_connections.clear();
  m_items = std::move(items);
  m_rowOf.clear();
  m_rowOf.reserve(m_items.size());
  for (std::size_t i = 0; i < m_items.size(); ++i) {
    FolderChoice* choice = m_items[i].get();
    m_rowOf.emplace(choice, static_cast<int>(i));
    m_connections.push_back(connect(choice, &FolderChoice::isCheckedChanged, this, [this, choice] {
      // The map gives the row without a search through m_items, which keeps ticking thousands of
      // rows linear.
      const auto found = m_rowOf.find(choice);
      if (found == m_rowOf.end()) return;
      const QModelIndex at = index(found->second);
      emit dataChanged(at, at, {IsCheckedRole});
    }));
  }
  endResetModel();
}

// --- FolderPickerViewModel ------------------------------------------------------------------

FolderPickerViewModel::FolderPickerViewModel(AppSettings& settings, std::function<void(const QStringList&)> accepted,
                                             std::shared_ptr<WorkerTracker> workers, QObject* parent)
    : ObservableObject(parent),
      m_settings(settings),
      m_accepted(std::move(accepted)),
      m_workers(std::move(workers)),
      m_folders(new FolderChoicesModel(this)),
      m_rootPath(settings.MultiFolderRoot.value_or(QString())) {}

FolderPickerViewModel::~FolderPickerViewModel() {
  // The worker has its own stop token and may run on after this. Choices may outlive the picker
  // too, and their callbacks capture `this`, hence the Detach.
  if (m_listingCancel) m_listingCancel->request_stop();
  for (const ChoicePtr& choice : m_allFolders) choice->Detach();
}

QAbstractItemModel* FolderPickerViewModel::FoldersModel() const { return m_folders; }

void FolderPickerViewModel::SetIsVisible(bool value) { Set(m_isVisible, value, KnownProperty::IsVisible); }
void FolderPickerViewModel::SetRootPath(const QString& value) { Set(m_rootPath, value, KnownProperty::RootPath); }
void FolderPickerViewModel::SetMessage(const QString& value) { Set(m_message, value, KnownProperty::Message); }
void FolderPickerViewModel::SetIsListing(bool value) { Set(m_isListing, value, KnownProperty::IsListing); }

void FolderPickerViewModel::SetFilter(const QString& value) {
  SetWithHook(m_filter, value, KnownProperty::Filter, {}, [this](const QString&) { ApplyFilter(); });
}

QCoro::Task<> FolderPickerViewModel::OpenAsync() {
  SetIsVisible(true);
  // A listing with folders is kept, with its ticks, when the picker is shown again. One that found
  // nothing, or is still under way, leaves m_allFolders empty and is started anew.
  if (m_allFolders.empty() && !m_rootPath.isEmpty() && FrameFiles::FolderExists(m_rootPath))
    co_await ListAsync(m_rootPath);
}

QCoro::Task<> FolderPickerViewModel::SetRootAsync(QString root) {
  SetRootPath(root);
  // Saved before the walk, so the root is remembered even if the listing fails or is cancelled.
  m_settings.MultiFolderRoot = root;
  m_settings.Save();
  co_await ListAsync(root);
}

void FolderPickerViewModel::ClearListing() {
  // A choice may be kept alive elsewhere after it leaves the list; without Detach a late tick
  // would alter the totals of the next listing.
  for (const ChoicePtr& choice : m_allFolders) choice->Detach();
  m_allFolders.clear();
  m_folders->Reset({});
}

QCoro::Task<> FolderPickerViewModel::ListAsync(QString root) {
  // This listing becomes the current one.
  if (m_listingCancel) m_listingCancel->request_stop();
  // Each call keeps its own source, so after a newer listing has replaced m_listingCancel this one
  // can still see that it was stopped.
  const auto cancel = std::make_shared<std::stop_source>();
  m_listingCancel = cancel;

  // The previous listing and its ticks are gone.
  ClearListing();
  // m_allFolders is empty here, so both totals return to 0.
  UpdateSelection();
  SetIsListing(true);
  SetMessage(QStringLiteral("Looking for folders with FITS frames…"));

  // The walk, on a worker that holds only its own copies.
  const QPointer<FolderPickerViewModel> alive(this);
  // The worker holds only its own copies and the box it answers in.
  struct Walk {
    QString Root;
    std::stop_token Stop;
    std::vector<FrameFolder> Found;
    std::exception_ptr Error;
  };
  // Shared, so it lasts until both the worker and this coroutine are done. The worker fills it,
  // and this side reads it only after the await.
  const auto walk = std::make_shared<Walk>(Walk{root, cancel->get_token(), {}, {}});
  // Started outside the awaited expression: GCC 12 frees a capturing
  // lambda made inside a co_await expression while it is still in use.
  const QFuture<void> walked = StartWorkerThread(m_workers, [walk] {
    try {
      walk->Found = ListFrameFolders(walk->Root, walk->Stop);
    } catch (...) {
      walk->Error = std::current_exception();
    }
  });
  co_await walked;
  std::vector<FrameFolder> found = std::move(walk->Found);
  const std::exception_ptr error = walk->Error;
  if (alive && AfterListingWalk) co_await AfterListingWalk(root);
  // The picker may have been destroyed during either await, so members are off limits until this
  // check. The locals and `root` live in the coroutine's frame and stay valid.
  if (!alive) co_return;

  // A stopped walk can end without an error and with only part of the folders, so a missing error
  // alone does not mean a full listing.
  const bool cancelled = cancel->stop_requested();
  // Read errors and refused access end a listing with a message; other
  // errors are failures of the program.
  const bool unexpected = error && !IsFolderReadError(error);
  if (!cancelled && !error) {
    // The choices, ordered by relative path as OrdinalIgnoreCase orders
    // them: by the upper-cased texts.
    const QDir base(root);
    std::vector<std::pair<QString, ChoicePtr>> keyed;
    keyed.reserve(found.size());
    for (FrameFolder& folder : found) {
      // The full path keeps the name's bytes (it is scanned); the relative
      // one is only shown and filtered, so a byte that is not UTF-8 reads
      // as U+FFFD there.
      QString relative = NativePaths::Display(base.relativeFilePath(folder.Path));
      // relativeFilePath gives "." for the root itself. The sort key comes from the replaced text,
      // so "(this folder)" stands before names such as "2024" or "M31".
      if (relative == QLatin1String(".")) relative = QStringLiteral("(this folder)");
      QString key = relative.toUpper();
      keyed.emplace_back(std::move(key),
                         std::make_shared<FolderChoice>(QDir::cleanPath(folder.Path), std::move(relative), folder.Frames,
                                                        [this](FolderChoice& choice) { OnChoiceChanged(choice); }));
    }
    // Stable, so paths that differ only in case, such as "m31" and "M31", keep the walk's order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    m_allFolders.reserve(keyed.size());
    for (auto& entry : keyed) m_allFolders.push_back(std::move(entry.second));
    // The filter text outlasts a listing and applies to the new one at once. The totals need no
    // recount, as new choices start unticked.
    ApplyFilter();
    SetMessage(m_allFolders.empty() ? QStringLiteral("No FITS frames anywhere under this folder.") : QString());
  } else if (!cancelled && !unexpected) {
    // A read error or refused access.
    SetMessage(QStringLiteral("Could not read the folder: ") + ErrorMessage(error));
  }
  // Only the current listing clears the flag; an older one finishing late
  // leaves it to the newer.
  if (m_listingCancel == cancel) SetIsListing(false);
  // Thrown last, when the list and the flag are settled; the error then reaches whoever awaits
  // this task.
  if (unexpected && !cancelled) std::rethrow_exception(error);
}

void FolderPickerViewModel::ApplyFilter() {
  // Each word must occur somewhere in the path, in any order: "ha m31" keeps "2024/M31/Ha" and
  // drops "M31/OIII". A blank filter gives no words, and all_of over none is true, so every folder
  // is shown.
  const QStringList words = m_filter.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  std::vector<ChoicePtr> shown;
  shown.reserve(m_allFolders.size());
  for (const ChoicePtr& choice : m_allFolders) {
    const bool kept = std::all_of(words.begin(), words.end(), [&choice](const QString& word) {
      return choice->RelativePath().contains(word, Qt::CaseInsensitive);
    });
    if (kept) shown.push_back(choice);
  }
  m_folders->Reset(std::move(shown));
}

void FolderPickerViewModel::UpdateSelection() {
  m_tickedFolders = 0;
  m_tickedFrames = 0;
  for (const ChoicePtr& choice : m_allFolders) {
    if (!choice->IsChecked()) continue;
    ++m_tickedFolders;
    m_tickedFrames += choice->Frames();
  }
  PublishSelection();
}

void FolderPickerViewModel::OnChoiceChanged(FolderChoice& choice) {
  // IsChecked already holds the new value, so it gives the direction: ticking a folder of 12
  // frames adds 1 and 12, unticking takes them off. A call without a change would count twice.
  const int sign = choice.IsChecked() ? 1 : -1;
  m_tickedFolders += sign;
  m_tickedFrames += sign * static_cast<long long>(choice.Frames());
  if (!m_holdSelection) PublishSelection();
}

void FolderPickerViewModel::PublishSelection() {
  Set(m_hasSelection, m_tickedFolders > 0, KnownProperty::HasSelection);
  // One ticked folder with 12 frames reads "1 folder · 12 frames".
  const QString summary = m_tickedFolders == 0
                              ? QStringLiteral("Nothing selected")
                              : QString::number(m_tickedFolders) + QStringLiteral(" folder") + Plural(m_tickedFolders) +
                                    QStringLiteral(" · ") + QString::number(m_tickedFrames) + QStringLiteral(" frames");
  Set(m_selectionSummary, summary, KnownProperty::SelectionSummary);
}

void FolderPickerViewModel::ToggleChecked(const QList<QObject*>& items) {
  std::vector<FolderChoice*> choices;
  for (QObject* item : items) {
    if (auto* choice = qobject_cast<FolderChoice*>(item)) choices.push_back(choice);
  }
  if (choices.empty()) return;
  // Decided once, before the loop changes the ticks: with 2 of 3 ticked, all 3 become ticked, and
  // a second call unticks all 3.
  const bool allTicked = std::all_of(choices.begin(), choices.end(), [](FolderChoice* c) { return c->IsChecked(); });
  {
    // The totals still follow each tick; only publishing waits. The flag is restored at the end of
    // the block, even when an exception leaves it.
    const QScopedValueRollback hold(m_holdSelection, true);
    for (FolderChoice* choice : choices) choice->SetIsChecked(!allTicked);
  }
  PublishSelection();
}

void FolderPickerViewModel::SelectShown(const QString& which) {
  const bool tick = which == QLatin1String("all");
  // A copy: ticking notifies observers, which must not see the list change
  // under the loop.
  const std::vector<ChoicePtr> shown = m_folders->Items();
  {
    // The texts follow once at the end: a bound summary laid out again for
    // each of thousands of ticks would cost more than the ticks.
    const QScopedValueRollback hold(m_holdSelection, true);
    for (const ChoicePtr& choice : shown) choice->SetIsChecked(tick);
  }
  PublishSelection();
}

void FolderPickerViewModel::Accept() {
  QStringList paths;
  for (const ChoicePtr& choice : m_allFolders) {
    if (choice->IsChecked()) paths << choice->FullPath();
  }
  if (paths.isEmpty()) return;
  SetIsVisible(false);
  // The paths are a local list, so the callback may replace the listing.
  if (m_accepted) m_accepted(paths);
}

void FolderPickerViewModel::Cancel() {
  // m_listingCancel stays in place, so the stopped listing still counts as the current one and
  // clears the listing flag when it ends.
  if (m_listingCancel) m_listingCancel->request_stop();
  SetIsVisible(false);
}

Command* FolderPickerViewModel::SelectShownCommand() {
  return CommandOnce(m_selectShownCommand, [this] {
    // A parameter without a value becomes an empty text, which SelectShown takes as untick.
    return new Command([this](const QVariant& which) { SelectShown(which.toString()); }, {}, this);
  });
}

Command* FolderPickerViewModel::AcceptCommand() {
  return CommandOnce(m_acceptCommand, [this] { return new Command([this] { Accept(); }, {}, this); });
}

Command* FolderPickerViewModel::CancelCommand() {
  return CommandOnce(m_cancelCommand, [this] { return new Command([this] { Cancel(); }, {}, this); });
}

}  // namespace Brannic::App::ViewModels
