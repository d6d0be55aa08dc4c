#pragma once

#include <functional>
#include <memory>
#include <stop_token>
#include <unordered_map>
#include <vector>

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include "sessions/Commands.h"
#include "sessions/ObservableObject.h"
#include "storage/AppSettings.h"
#include "viewmodels/WorkerThreads.h"

namespace Brannic::App::ViewModels {

// One folder of the Add-multiple picker: a folder under the listed root that
// directly holds frames. UI thread only.
class FolderChoice final : public ObservableObject {
  Q_OBJECT
  Q_PROPERTY(QString fullPath READ FullPath CONSTANT)
  Q_PROPERTY(QString relativePath READ RelativePath CONSTANT)
  Q_PROPERTY(int frames READ Frames CONSTANT)
  Q_PROPERTY(QString frameLabel READ FrameLabel CONSTANT)
  Q_PROPERTY(bool isChecked READ IsChecked WRITE SetIsChecked NOTIFY isCheckedChanged)

 public:
  // `changed` is called after each change of IsChecked is stored and before
  // it is announced, with this choice.
  FolderChoice(QString fullPath, QString relativePath, int frames, std::function<void(FolderChoice&)> changed);

  const QString& FullPath() const { return m_fullPath; }
  // The path below the root; "(this folder)" for the root itself.
  const QString& RelativePath() const { return m_relativePath; }
  // Frame files directly in the folder.
  int Frames() const { return m_frames; }
  // "12 frames", "1 frame".
  QString FrameLabel() const;
  bool IsChecked() const { return m_isChecked; }
  void SetIsChecked(bool value);
  // Stops calling the change callback (the choice left the listing).
  void Detach() { m_changed = nullptr; }

 signals:
  void isCheckedChanged();

 private:
  const QString m_fullPath;
  const QString m_relativePath;
  const int m_frames;
  std::function<void(FolderChoice&)> m_changed;
  bool m_isChecked = false;
};

// The shown folders as QML binds them. Roles: "rowObject" (the choice, for
// its two-way tick), "fullPath", "relativePath", "frames", "frameLabel",
// "isChecked"; a choice's tick change is passed on as dataChanged of its
// item. UI thread only.
class FolderChoicesModel final : public QAbstractListModel {
  Q_OBJECT

 public:
  using ChoicePtr = std::shared_ptr<FolderChoice>;
  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QHash<int, QByteArray> roleNames() const override;

  const std::vector<ChoicePtr>& Items() const { return m_items; }
  // Holds exactly `items` from now on, as one reset.
  void Reset(std::vector<ChoicePtr> items);

 private:
  std::vector<ChoicePtr> m_items;
  std::unordered_map<const FolderChoice*, int> m_rowOf;
  std::vector<QMetaObject::Connection> m_connections;
};

// The Add-multiple folder picker: lists every folder under a root that holds
// frames, filters them by words, and hands the ticked ones to its owner.
// UI thread only; the listing runs on a worker that touches none of this.
class FolderPickerViewModel final : public ObservableObject {
  Q_OBJECT
  Q_PROPERTY(bool isVisible READ IsVisible NOTIFY isVisibleChanged)
  Q_PROPERTY(QString rootPath READ RootPath NOTIFY rootPathChanged)
  Q_PROPERTY(QString filter READ Filter WRITE SetFilter NOTIFY filterChanged)
  Q_PROPERTY(QString message READ Message NOTIFY messageChanged)
  Q_PROPERTY(bool isListing READ IsListing NOTIFY isListingChanged)
  Q_PROPERTY(QString selectionSummary READ SelectionSummary NOTIFY selectionSummaryChanged)
  Q_PROPERTY(bool hasSelection READ HasSelection NOTIFY hasSelectionChanged)
  Q_PROPERTY(QAbstractItemModel* folders READ FoldersModel CONSTANT)
  Q_PROPERTY(Brannic::App::CommandBase* selectShownCommand READ SelectShownCommand CONSTANT)
  Q_PROPERTY(Brannic::App::CommandBase* acceptCommand READ AcceptCommand CONSTANT)
  Q_PROPERTY(Brannic::App::CommandBase* cancelCommand READ CancelCommand CONSTANT)

 public:
  using ChoicePtr = std::shared_ptr<FolderChoice>;

  // `settings` (MultiFolderRoot is read and written) must outlive the picker.
  // `accepted` receives the ticked folders when the user adds them. Listings
  // run on threads counted in `workers`.
  FolderPickerViewModel(AppSettings& settings, std::function<void(const QStringList&)> accepted,
                        std::shared_ptr<WorkerTracker> workers, QObject* parent = nullptr);
  ~FolderPickerViewModel() override;

  bool IsVisible() const { return m_isVisible; }
  const QString& RootPath() const { return m_rootPath; }
  const QString& Filter() const { return m_filter; }
  void SetFilter(const QString& value);  // applies the filter
  const QString& Message() const { return m_message; }
  bool IsListing() const { return m_isListing; }
  const QString& SelectionSummary() const { return m_selectionSummary; }
  bool HasSelection() const { return m_hasSelection; }

  // Every folder of the last listing, ordered by relative path (ordinal,
  // ignoring case), and the shown ones (those the filter keeps, in that
  // order).
  const std::vector<ChoicePtr>& AllFolders() const { return m_allFolders; }
  FolderChoicesModel* Folders() const { return m_folders; }

  // Shows the picker; lists RootPath when nothing is listed yet and it names
  // an existing folder.
  QCoro::Task<> OpenAsync();
  // The user chose a new root: remembered in the settings, then listed.
  QCoro::Task<> SetRootAsync(QString root);
  // Lists `root`, replacing the listing; a listing under way is cancelled and
  // its result dropped.
  QCoro::Task<> ListAsync(QString root);
  // The Space key on selected items: all ticked become unticked, else all
  // become ticked. Items that are not FolderChoice objects are ignored.
  Q_INVOKABLE void ToggleChecked(const QList<QObject*>& items);
  void ApplyFilter();
  // Recounts the ticked folders and their frames.
  void UpdateSelection();

  // Seam for tests: awaited, when set, after each listing's walk has ended
  // and before its result is looked at (a test holds one listing there while
  // another runs).
  std::function<QCoro::Task<>(const QString& root)> AfterListingWalk;

  // Parameter "all" ticks every shown folder, anything else unticks them.
  Command* SelectShownCommand();
  // Hides the picker and hands over the ticked folders (shown or not), in
  // listing order; nothing when none is ticked.
  Command* AcceptCommand();
  // Cancels a listing under way and hides the picker.
  Command* CancelCommand();

 signals:
  void isVisibleChanged();
  void rootPathChanged();
  void filterChanged();
  void messageChanged();
  void isListingChanged();
  void selectionSummaryChanged();
  void hasSelectionChanged();

 private:
  QAbstractItemModel* FoldersModel() const;
  void SetIsVisible(bool value);
  void SetRootPath(const QString& value);
  void SetMessage(const QString& value);
  void SetIsListing(bool value);
  void SelectShown(const QString& which);
  void Accept();
  void Cancel();
  // The running totals follow one tick change.
  void OnChoiceChanged(FolderChoice& choice);
  void PublishSelection();
  void ClearListing();

  AppSettings& m_settings;
  std::function<void(const QStringList&)> m_accepted;
  std::shared_ptr<WorkerTracker> m_workers;
  std::vector<ChoicePtr> m_allFolders;
  FolderChoicesModel* m_folders = nullptr;
  std::shared_ptr<std::stop_source> m_listingCancel;  // the running (or last) listing

  bool m_isVisible = false;
  QString m_rootPath;
  QString m_filter;
  QString m_message;
  bool m_isListing = false;
  QString m_selectionSummary;
  bool m_hasSelection = false;
  // Running totals over AllFolders, so ticking thousands stays linear.
  int m_tickedFolders = 0;
  long long m_tickedFrames = 0;
  // A bulk tick (Tick shown, Space) under way: the selection texts are
  // published once, at its end.
  bool m_holdSelection = false;

  Command* m_selectShownCommand = nullptr;
  Command* m_acceptCommand = nullptr;
  Command* m_cancelCommand = nullptr;
};

}  // namespace Brannic::App::ViewModels
