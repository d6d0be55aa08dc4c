/*
 * Turns a stored recent-folders entry into the texts a list shows, and serves those texts to views
 * through a Qt list model. An item splits its path into folders once, at construction, and builds
 * each text on demand from those folders and the moment it was given, so "5 min ago" does not
 * advance while the item lives. The static name helpers work on plain path text and never touch
 * the disk. The model asks its items for the text of a role, and changes its rows only between the
 * begin and end calls that attached views rely on.
 */
#include "viewmodels/RecentFolderItem.h"

#include <chrono>

#include <QDate>
#include <QLocale>

#include "sessions/UserNumbers.h"
#include "storage/FrameFiles.h"

namespace Brannic::App::ViewModels {

namespace {

constexpr qsizetype kShortName = 8;  // characters up to which a name gets its parent's in front

// The path without one trailing separator, unless it is the root.
QString WithoutTrailingSeparator(const QString& path) {
  if (path.size() > 1 && path.endsWith(QLatin1Char('/'))) return path.chopped(1);
  return path;
}

// Without a separator lastIndexOf gives -1, so mid starts at 0 and the whole text is returned; "/"
// gives the empty text.
QString LastComponent(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

// The folder that holds `path`, or empty when it has none.
QString ParentOf(const QString& path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  // The size test catches the root, which would otherwise come out as its own parent.
  if (slash < 0 || path.size() == 1) return {};
  return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

QString Plural(long long count) { return count == 1 ? QString() : QStringLiteral("s"); }

}  // namespace

// m_folders is split from m_recent.Path because `recent` has already been moved from; this relies
// on m_recent being declared before m_folders.
RecentFolderItem::RecentFolderItem(RecentFolder recent, Engine::UtcTime now)
    : m_recent(std::move(recent)), m_folders(FrameFiles::SplitFolders(m_recent.Path)), m_now(now) {}

QString RecentFolderItem::LastName(const QString& path) { return LastComponent(WithoutTrailingSeparator(path)); }

QString RecentFolderItem::Name(const QString& path) {
  const QString trimmed = WithoutTrailingSeparator(path);
  const QString last = LastComponent(trimmed);
  if (last.isEmpty()) return path;
  if (last.size() <= kShortName) {
    const QString parent = LastName(ParentOf(trimmed));
    // "/data/M31/Lights" gives "M31 / Lights", as "Lights" has 6 characters. "/data" stays "data",
    // because the last name of its parent "/" is empty.
    if (!parent.isEmpty() && parent != last) return parent + QStringLiteral(" / ") + last;
  }
  return last;
}

QString RecentFolderItem::Ago(const LocalDateTime& time, Engine::UtcTime now) {
  using namespace std::chrono;
  const auto elapsed = now - time.ToUtc();
  if (elapsed < minutes(1)) return QStringLiteral("just now");
  if (elapsed < hours(1)) return QString::number(duration_cast<minutes>(elapsed).count()) + QStringLiteral(" min ago");
  if (elapsed < days(1)) return QString::number(duration_cast<hours>(elapsed).count()) + QStringLiteral(" h ago");
  // The steps go by elapsed time, not by calendar day: 30 hours reads "yesterday", while 23:00
  // seen at 01:00 reads "2 h ago".
  if (elapsed < days(2)) return QStringLiteral("yesterday");
  if (elapsed < days(14)) return QString::number(duration_cast<days>(elapsed).count()) + QStringLiteral(" days ago");
  const year_month_day date{floor<days>(time.Wall)};
  return QLocale().toString(QDate(int(date.year()), unsigned(date.month()), unsigned(date.day())),
                            QStringLiteral("d MMM yyyy"));
}

QString RecentFolderItem::Title() const {
  // Must come first, since front() below needs a non-empty list.
  if (m_folders.isEmpty()) return QStringLiteral("(no folder)");
  if (m_folders.size() == 1) return Name(m_folders.front());
  return Name(m_folders.front()) + QStringLiteral(" + ") + QString::number(m_folders.size() - 1) +
         QStringLiteral(" more");
}

QString RecentFolderItem::Location() const {
  if (m_folders.isEmpty()) return {};
  if (m_folders.size() > 1) return QString::number(m_folders.size()) + QStringLiteral(" folders");
  // With the separator left on, the parent of "/data/Lights/" would come out as "/data/Lights",
  // the folder itself.
  const QString folder = WithoutTrailingSeparator(m_folders.front());
  const QString parent = ParentOf(folder);
  return parent.isEmpty() ? folder : parent;
}

QString RecentFolderItem::Detail() const {
  QStringList parts;
  parts << UserNumbers::Grouped(m_recent.Frames) + QStringLiteral(" frame") + Plural(m_recent.Frames);
  if (m_recent.Subfolders) parts << QStringLiteral("with subfolders");
  parts << Ago(m_recent.Scanned, m_now);
  return parts.join(QStringLiteral(" · "));
}

// --- List model -----------------------------------------------------------------------

namespace {
enum Role { TitleRole = Qt::UserRole + 1, LocationRole, DetailRole, TipRole };
}

int RecentFoldersModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_items.size());
}

QVariant RecentFoldersModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
  const RecentFolderItem& item = m_items[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
      return item.Title();
    case LocationRole:
      return item.Location();
    case DetailRole:
      return item.Detail();
    case TipRole:
      return item.Tip();
    default:
      return {};
  }
}

QHash<int, QByteArray> RecentFoldersModel::roleNames() const {
  return {{TitleRole, "title"}, {LocationRole, "location"}, {DetailRole, "detail"}, {TipRole, "tip"}};
}

void RecentFoldersModel::Reset(std::vector<RecentFolderItem> items) {
  beginResetModel();
  m_items = std::move(items);
  endResetModel();
}

void RecentFoldersModel::RemoveAt(int index) {
  if (index < 0 || index >= rowCount()) return;
  // First and last row are inclusive, so passing `index` twice announces one row, and it must
  // happen before the erase.
  beginRemoveRows(QModelIndex(), index, index);
  m_items.erase(m_items.begin() + index);
  endRemoveRows();
}

}  // namespace Brannic::App::ViewModels
