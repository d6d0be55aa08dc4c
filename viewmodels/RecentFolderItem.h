#pragma once

#include <vector>

#include <QAbstractListModel>
#include <QString>
#include <QStringList>

#include "engine/base/Dates.h"
#include "storage/AppSettings.h"

namespace Brannic::App::ViewModels {

// One entry of the recent-folders list as the list shows it. A plain value,
// made when the list opens; its texts are computed from the entry and the
// moment given at construction. Any thread.
class RecentFolderItem {
 public:
  RecentFolderItem(RecentFolder recent, Engine::UtcTime now);

  const RecentFolder& Recent() const { return m_recent; }

  // The entry's folders (FrameFiles::SplitFolders of its Path).
  const QStringList& Folders() const { return m_folders; }
  // One folder: its Name; several: "<Name of the first> + <n - 1> more". An
  // entry that names no folder reads "(no folder)".
  QString Title() const;
  // One folder: its parent (the folder itself when it has none); several:
  // "<n> folders"; none: empty.
  QString Location() const;
  // "1,234 frames · with subfolders · 2 days ago" (the middle part only for
  // an entry scanned with its subfolders).
  QString Detail() const;
  // The folders, one per line.
  QString Tip() const { return m_folders.join(QLatin1Char('\n')); }

  // A short name of a folder: its last component, preceded by its parent's
  // ("M31 / Lights") when the last component has at most 8 characters and the
  // parent's differs from it; a root is returned as it is.
  static QString Name(const QString& path);
  // The last component of a path after one trailing separator is removed
  // ("Lights" for "/data/Lights/"; empty for the root).
  static QString LastName(const QString& path);
  // How long ago `time` was at `now`: "just now", "12 min ago", "5 h ago",
  // "yesterday", "6 days ago", or from 14 days on the date ("3 Mar 2025", the
  // user's culture). Whole units are truncated; a time in the future is
  // "just now".
  static QString Ago(const LocalDateTime& time, Engine::UtcTime now);

 private:
  RecentFolder m_recent;
  QStringList m_folders;
  Engine::UtcTime m_now;
};

// The recent-folders list as QML binds it. Roles: "title", "location",
// "detail", "tip". Replaced whole when the list opens. UI thread only.
class RecentFoldersModel final : public QAbstractListModel {
  Q_OBJECT

 public:
  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QHash<int, QByteArray> roleNames() const override;

  const std::vector<RecentFolderItem>& Items() const { return m_items; }
  void Reset(std::vector<RecentFolderItem> items);
  void RemoveAt(int index);

 private:
  std::vector<RecentFolderItem> m_items;
};

}  // namespace Brannic::App::ViewModels
