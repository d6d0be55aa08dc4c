/*
 * Turns a flat source list into a table of cells: a sort proxy orders the rows, and this model
 * lays the columns over it, picking the source role for each cell by the logical column shown at
 * that visual position. Row numbers are those of the proxy, so its structural signals are
 * forwarded one to one, and selection, current row and anchor are kept as proxy indexes. A visual
 * column must go through the column order before it can index the column definitions or the
 * resolved role ids. Role ids are looked up by name again whenever the source is reset or the
 * columns are replaced. A small event filter on the grid's window hands Tab presses to the grid
 * before normal focus handling.
 */
#include "Views/DataGridModel.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QKeyEvent>
#include <QQuickWindow>

#include "Views/AccessibleTable.h"
#include "sessions/UserNumbers.h"

namespace Corvane::App::Views {

namespace {

// Takes the Tab presses aimed inside one grid (see DataGridModel::routeTabs),
// following the grid from window to window.
class GridTabRouter final : public QObject {
 public:
  GridTabRouter(QQuickItem* grid, QObject* parent) : QObject(parent), m_grid(grid) {
    connect(grid, &QQuickItem::windowChanged, this, [this](QQuickWindow* window) { Watch(window); });
    // The grid may be in a window already, in which case no windowChanged would announce it.
    Watch(grid->window());
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Returning false lets the event go on as usual. The grid pointer turns null when the item is
    // destroyed, so a router that outlives its grid does nothing.
    if (event->type() != QEvent::KeyPress || m_grid == nullptr || watched != m_window) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // Shift is left out of the mask because it only gives the direction; Tab with Ctrl, Alt or
    // Meta is left to other handlers.
    if ((key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab) ||
        (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0)
      return false;
    QQuickItem* focused = m_window->activeFocusItem();
    // The filter sees key presses for the whole window, so those with the focus outside the grid
    // must pass untouched.
    if (focused == nullptr || (focused != m_grid && !m_grid->isAncestorOf(focused))) return false;
    // Shift+Tab can arrive as Key_Backtab or as Key_Tab with Shift held; both count as backward.
    const bool forward = key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier) == 0;
    QVariant handled;
    // The grid's tabFrom decides. If the call fails, the result stays an invalid QVariant, which
    // reads as false, and Tab keeps its normal effect.
    QMetaObject::invokeMethod(m_grid, "tabFrom", Q_RETURN_ARG(QVariant, handled), Q_ARG(QVariant, QVariant(forward)));
    return handled.toBool();
  }

 private:
  void Watch(QQuickWindow* window) {
    // Without this, a grid moved to another window would leave its filter behind on the old one.
    if (m_window != nullptr) m_window->removeEventFilter(this);
    m_window = window;
    if (window != nullptr) window->installEventFilter(this);
  }

  QPointer<QQuickItem> m_grid;
  QPointer<QQuickWindow> m_window;
};

bool IsAbsent(const QVariant& value) { return !value.isValid() || value.isNull(); }

}  // namespace

// --- RawKeySortProxy ------------------------------------------------------------------------------

bool RawKeySortProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  // With one side absent, the present one is less; with both absent, neither is less, so they
  // count as equal and the ordering stays consistent.
  const QVariant l = left.data(sortRole());
  const QVariant r = right.data(sortRole());
  const bool lAbsent = IsAbsent(l);
  const bool rAbsent = IsAbsent(r);
  // Absent values together, after the present ones in ascending order (the
  // proxy turns the comparison round for descending).
  if (lAbsent || rAbsent) return !lAbsent && rAbsent;
  return QSortFilterProxyModel::lessThan(left, right);
}

// --- DataGridHeaderModel ---------------------------------------------------------------------------

QVariant DataGridHeaderModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.column() >= m_order.size() || role != Qt::UserRole) return {};
  return m_order[index.column()];
}

QHash<int, QByteArray> DataGridHeaderModel::roleNames() const { return {{Qt::UserRole, "logicalColumn"}}; }

// --- DataGridModel --------------------------------------------------------------------------------

DataGridModel::DataGridModel(QObject* parent) : QAbstractTableModel(parent) {
  // Every table a grid model feeds is read through the table interface.
  InstallAccessibleTables();
  m_proxy.setDynamicSortFilter(true);
  m_proxy.setSortCaseSensitivity(Qt::CaseInsensitive);

  // A flat list in, a flat table out: every structural change of the sort
  // proxy is passed on row for row, over all columns.
  connect(&m_proxy, &QAbstractItemModel::rowsAboutToBeInserted, this,
          [this](const QModelIndex&, int first, int last) {
            // Read before the insertion, while the proxy still has its old count; afterwards it
            // could not be told whether the table had been empty.
            m_wasEmpty = rowCount() == 0;
            beginInsertRows({}, first, last);
          });
  connect(&m_proxy, &QAbstractItemModel::rowsInserted, this, [this] {
    endInsertRows();
    // The flag is cleared before the signal goes out, so one filling is announced once.
    if (std::exchange(m_wasEmpty, false)) emit filledFromEmpty();
  });
  connect(&m_proxy, &QAbstractItemModel::rowsAboutToBeRemoved, this,
          [this](const QModelIndex&, int first, int last) { beginRemoveRows({}, first, last); });
  connect(&m_proxy, &QAbstractItemModel::rowsRemoved, this, [this] { endRemoveRows(); });
  connect(&m_proxy, &QAbstractItemModel::rowsAboutToBeMoved, this,
          [this](const QModelIndex&, int first, int last, const QModelIndex&, int to) {
            beginMoveRows({}, first, last, {}, to);
          });
  connect(&m_proxy, &QAbstractItemModel::rowsMoved, this, [this] { endMoveRows(); });
  connect(&m_proxy, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] {
    // Layout signals may not be sent between beginResetModel and endResetModel, and the reset
    // handler below sorts the proxy in between.
    if (!m_inReset) emit layoutAboutToBeChanged();
  });
  connect(&m_proxy, &QAbstractItemModel::layoutChanged, this, [this] {
    if (m_inReset) return;
    emit layoutChanged();
    // The current index follows its row through a sort, so the row is the same but its number may
    // have changed.
    emit currentRowChanged();
  });
  connect(&m_proxy, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
    m_wasEmpty = rowCount() == 0;
    beginResetModel();
  });
  connect(&m_proxy, &QAbstractItemModel::modelReset, this, [this] {
    // A replaced collection is shown in its own order, with nothing selected.
    const bool wasSorted = m_sortColumn >= 0;
    m_sortColumn = -1;
    m_descending = false;
    m_inReset = true;  // the proxy's return to the source order is part of the reset
    m_proxy.sort(-1);
    m_inReset = false;
    m_anchor = QPersistentModelIndex();
    // Done before endResetModel, since views read cells as soon as the reset ends and the new
    // source may number its roles differently.
    ResolveRoles();
    endResetModel();
    if (wasSorted) emit sortChanged();
    emit currentRowChanged();
    emit selectionChanged();
    if (std::exchange(m_wasEmpty, false) && rowCount() > 0) emit filledFromEmpty();
  });
  connect(&m_proxy, &QAbstractItemModel::dataChanged, this,
          [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
            if (m_order.isEmpty()) return;
            // One changed source role can feed any column, so the whole width of the changed rows
            // is announced, with no role list, which means all roles.
            emit dataChanged(index(topLeft.row(), 0), index(bottomRight.row(), int(m_order.size()) - 1));
          });

  connect(&m_selection, &QItemSelectionModel::selectionChanged, this, &DataGridModel::OnSelectionChanged);
  connect(&m_selection, &QItemSelectionModel::currentChanged, this, [this] { emit currentRowChanged(); });
}

void DataGridModel::SetSource(QAbstractItemModel* source) {
  if (source == m_source) return;
  // Drops the destroyed connection too, so the end of a former source cannot clear the one that
  // replaced it.
  if (m_source) disconnect(m_source, nullptr, this, nullptr);
  // Must be set before the proxy gets the source: the proxy's reset runs ResolveRoles, which reads
  // the role names from m_source.
  m_source = source;
  // The proxy resets, which drops the sort and the selection above.
  m_proxy.setSourceModel(source);
  if (source != nullptr) connect(source, &QObject::destroyed, this, [this] { SetSource(nullptr); });
  emit sourceChanged();
}

void DataGridModel::SetLiveSort(bool on) {
  if (on == m_proxy.dynamicSortFilter()) return;
  m_proxy.setDynamicSortFilter(on);
  emit liveSortChanged();
}

void DataGridModel::SetColumns(std::vector<Column> columns) {
  beginResetModel();
  m_columns = std::move(columns);
  m_order.clear();
  // New columns start in their given order, visual position i showing logical column i.
  for (int i = 0; i < int(m_columns.size()); ++i) m_order.append(i);
  ResolveRoles();
  endResetModel();
  m_header.Reset();
  emit columnOrderChanged();
  if (std::exchange(m_currentColumn, 0) != 0) emit currentColumnChanged();
}

void DataGridModel::setColumns(const QVariantList& columns) {
  std::vector<Column> list;
  for (const QVariant& item : columns) {
    const QVariantMap map = item.toMap();
    Column column;
    column.Title = map.value(QStringLiteral("title")).toString();
    column.Role = map.value(QStringLiteral("role")).toString().toUtf8();
    column.SortRole = map.value(QStringLiteral("sortRole")).toString().toUtf8();
    // A missing "decimals" gives -1, which makes FormatCell return the value's own text without
    // number formatting or suffix.
    column.Decimals = map.value(QStringLiteral("decimals"), -1).toInt();
    column.Suffix = map.value(QStringLiteral("suffix")).toString();
    list.push_back(std::move(column));
  }
  SetColumns(std::move(list));
}

void DataGridModel::ResolveRoles() {
  // Sized to the columns even without a source, so indexing by logical column stays valid; -1
  // marks a role the source does not offer.
  m_roleIds.assign(m_columns.size(), -1);
  m_sortRoleIds.assign(m_columns.size(), -1);
  m_rowObjectRole = -1;
  if (!m_source) return;
  const QHash<int, QByteArray> names = m_source->roleNames();
  for (auto it = names.cbegin(); it != names.cend(); ++it) {
    if (it.value() == "rowObject") m_rowObjectRole = it.key();
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
      if (it.value() == m_columns[i].Role) m_roleIds[i] = it.key();
      if (it.value() == m_columns[i].SortRole) m_sortRoleIds[i] = it.key();
    }
  }
}

int DataGridModel::CurrentRow() const {
  const QModelIndex current = m_selection.currentIndex();
  return current.isValid() ? current.row() : -1;
}

QString DataGridModel::ColumnTitle(int logicalColumn) const {
  return logicalColumn >= 0 && logicalColumn < int(m_columns.size()) ? m_columns[logicalColumn].Title : QString();
}

bool DataGridModel::IsRowSelected(int row) const {
  return row >= 0 && row < m_proxy.rowCount() && m_selection.isRowSelected(row, {});
}

QString DataGridModel::CellText(int row, int visual) const {
  if (row < 0 || row >= rowCount() || visual < 0 || visual >= columnCount()) return {};
  return data(index(row, visual), Qt::DisplayRole).toString();
}

int DataGridModel::SelectedCount() const { return int(m_selection.selectedRows().size()); }

// --- Sort -----------------------------------------------------------------------------------------

void DataGridModel::sortBy(int logicalColumn) {
  // A column without a sort role cannot be sorted, and the request leaves the present sort as it
  // is.
  if (logicalColumn < 0 || logicalColumn >= int(m_columns.size()) || m_columns[logicalColumn].SortRole.isEmpty())
    return;
  // The first request on a column sorts ascending, each further one flips the direction. The way
  // back to the source order is clearSort.
  if (m_sortColumn == logicalColumn) {
    m_descending = !m_descending;
  } else {
    m_sortColumn = logicalColumn;
    m_descending = false;
  }
  ApplySort();
  emit sortChanged();
}

void DataGridModel::clearSort() {
  if (m_sortColumn < 0) return;
  m_sortColumn = -1;
  m_descending = false;
  ApplySort();
  emit sortChanged();
}

void DataGridModel::ApplySort() {
  if (m_sortColumn < 0) {
    // Column -1 returns the proxy to the order of the source.
    m_proxy.sort(-1);
    return;
  }
  if (m_sortRoleIds.empty()) ResolveRoles();
  const int role = m_sortRoleIds[m_sortColumn];
  if (role < 0) {
    m_proxy.sort(-1);
    return;
  }
  // The role is set before sorting because lessThan reads its values through it. The proxy sorts
  // on column 0 whatever grid column was chosen: the source is a list, and its columns exist only
  // as roles.
  m_proxy.setSortRole(role);
  m_proxy.sort(0, m_descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

// --- Columns --------------------------------------------------------------------------------------

void DataGridModel::moveColumn(int from, int to, int pinned) {
  const int count = int(m_order.size());
  // The first `pinned` visual positions are fixed: none of them can be moved, and nothing can be
  // dropped among them.
  if (from < pinned || to < pinned || from >= count || to >= count || from == to) return;
  // Qt's destination is the position before which the column lands.
  const int destination = to > from ? to + 1 : to;
  beginMoveColumns({}, from, from, {}, destination);
  // QList::move takes the final position, unlike the destination above: moving column 1 to 3
  // passes 4 to beginMoveColumns but 3 here.
  m_order.move(from, to);
  endMoveColumns();
  m_header.Reset();
  emit columnOrderChanged();
  // The current cell stays on the column it was on.
  int current = m_currentColumn;
  // Moving 1 to 3 takes a current column 1 to 3 and shifts 2 to 1 and 3 to 2; moving 3 to 1 shifts
  // 1 to 2 and 2 to 3. Columns outside the span keep their position.
  if (current == from)
    current = to;
  else if (from < current && current <= to)
    --current;
  else if (to <= current && current < from)
    ++current;
  if (current != m_currentColumn) {
    m_currentColumn = current;
    emit currentColumnChanged();
  }
}

int DataGridModel::logicalColumn(int visual) const {
  return visual >= 0 && visual < m_order.size() ? m_order[visual] : -1;
}

// --- Selection ------------------------------------------------------------------------------------

void DataGridModel::OnSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
  // Rows that lost the selection need a repaint as much as those that gained it. Only the selected
  // role is named, so the cell texts are not reported as changed.
  MarkRows(selected);
  MarkRows(deselected);
  emit selectionChanged();
}

void DataGridModel::MarkRows(const QItemSelection& rows) {
  if (m_order.isEmpty()) return;
  for (const QItemSelectionRange& range : rows)
    emit dataChanged(index(range.top(), 0), index(range.bottom(), int(m_order.size()) - 1), {RowSelectedRole});
}

void DataGridModel::SelectRange(int from, int to, QItemSelectionModel::SelectionFlags flags) {
  // The ends may come in either order, as when a range is drawn upwards from the anchor. Column 0
  // is enough, since the Rows flag widens the selection to whole rows.
  const QItemSelection range(m_proxy.index(std::min(from, to), 0), m_proxy.index(std::max(from, to), 0));
  m_selection.select(range, flags | QItemSelectionModel::Rows);
}

void DataGridModel::SetCurrent(int row) {
  // The callers have settled the selection already; NoUpdate keeps the move of the current row
  // from altering it.
  m_selection.setCurrentIndex(m_proxy.index(row, 0), QItemSelectionModel::NoUpdate);
}

void DataGridModel::clickRow(int row, int modifiers) {
  if (row < 0 || row >= m_proxy.rowCount()) return;
  const bool multi = (modifiers & Qt::ControlModifier) != 0;
  // Without a valid anchor, as after a reset, a Shift click falls through to the cases below and
  // sets one.
  const bool range = (modifiers & Qt::ShiftModifier) != 0 && m_anchor.isValid();
  if (range) {
    // The anchor stays put, so with anchor 2 a Shift click on 5 selects 2 to 5, and a following
    // one on 0 selects 0 to 2. With Ctrl as well, the range is added to what is selected.
    SelectRange(m_anchor.row(), row, multi ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect);
  } else if (multi) {
    SelectRange(row, row, QItemSelectionModel::Toggle);
    m_anchor = m_proxy.index(row, 0);
  } else {
    SelectRange(row, row, QItemSelectionModel::ClearAndSelect);
    m_anchor = m_proxy.index(row, 0);
  }
  SetCurrent(row);
}

void DataGridModel::stepCurrent(int delta, int modifiers) {
  const int count = m_proxy.rowCount();
  if (count == 0) return;
  const int current = CurrentRow();
  // With no current row, any step lands on row 0. Otherwise the step stops at the ends: in 10
  // rows, 5 down from row 8 gives row 9.
  const int row = std::clamp(current < 0 ? 0 : current + delta, 0, count - 1);
  if ((modifiers & Qt::ShiftModifier) != 0 && m_anchor.isValid()) {
    SelectRange(m_anchor.row(), row, QItemSelectionModel::ClearAndSelect);
  } else {
    SelectRange(row, row, QItemSelectionModel::ClearAndSelect);
    m_anchor = m_proxy.index(row, 0);
  }
  SetCurrent(row);
}

void DataGridModel::stepColumn(int delta) {
  if (m_order.isEmpty()) return;
  // The current column is a visual position and stops at the first and last column without
  // wrapping.
  const int column = std::clamp(m_currentColumn + delta, 0, int(m_order.size()) - 1);
  if (column == m_currentColumn) return;
  m_currentColumn = column;
  emit currentColumnChanged();
}

void DataGridModel::setCurrentCell(int row, int visual) {
  if (row < 0 || row >= m_proxy.rowCount() || visual < 0 || visual >= int(m_order.size())) return;
  // The column is set before the row, so whoever reacts to the row change already finds the new
  // column. The click then replaces the selection and moves the anchor.
  if (visual != m_currentColumn) {
    m_currentColumn = visual;
    emit currentColumnChanged();
  }
  clickRow(row, Qt::NoModifier);
}

void DataGridModel::selectRow(int row, bool selected) {
  if (row < 0 || row >= m_proxy.rowCount()) return;
  // Changes this one row and leaves the other selected rows, the current row and the anchor alone.
  SelectRange(row, row, selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
}

void DataGridModel::routeTabs(QQuickItem* grid) {
  // Deleting the old router also ends its event filtering, so one grid is served at a time;
  // passing null just stops the routing.
  delete m_tabRouter;
  m_tabRouter = grid != nullptr ? new GridTabRouter(grid, this) : nullptr;
}

int DataGridModel::selectOnlySource(int sourceRow) {
  if (!m_source || sourceRow < 0 || sourceRow >= m_source->rowCount()) return -1;
  // The source row is translated to where the sort shows it, and that displayed row is returned,
  // or -1 if the proxy does not show it.
  const int row = m_proxy.mapFromSource(m_source->index(sourceRow, 0)).row();
  if (row < 0) return -1;
  SelectRange(row, row, QItemSelectionModel::ClearAndSelect);
  m_anchor = m_proxy.index(row, 0);
  SetCurrent(row);
  return row;
}

// The current row and the anchor survive this, so a later Shift click still extends from the old
// anchor.
void DataGridModel::clearSelection() { m_selection.clearSelection(); }

QList<int> DataGridModel::selectedSourceRows() const {
  QModelIndexList rows = m_selection.selectedRows();
  // The selection model gives no useful order. Sorting by displayed row before mapping yields
  // source row numbers in the order the user sees them, which need not be ascending.
  std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  QList<int> result;
  result.reserve(rows.size());
  for (const QModelIndex& row : rows) result.append(m_proxy.mapToSource(row).row());
  return result;
}

int DataGridModel::sourceRow(int row) const {
  if (row < 0 || row >= m_proxy.rowCount()) return -1;
  return m_proxy.mapToSource(m_proxy.index(row, 0)).row();
}

// --- Cells ----------------------------------------------------------------------------------------

QString DataGridModel::FormatCell(const QVariant& value, int decimals, const QString& suffix) {
  if (IsAbsent(value)) return {};
  if (decimals < 0) return value.toString();
  bool ok = false;
  const double number = value.toDouble(&ok);
  // Text that is no number and NaN give an empty cell, without a lone suffix.
  if (!ok || std::isnan(number)) return {};
  return Brannic::App::UserNumbers::Fixed(number, decimals) + suffix;
}

int DataGridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : m_proxy.rowCount();
}

int DataGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_order.size()); }

QVariant DataGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.column() >= m_order.size()) return {};
  // Column 0 of the proxy serves every cell of the row; the role, not the column, picks the value.
  const QModelIndex row = m_proxy.index(index.row(), 0);
  const int logical = m_order[index.column()];
  switch (role) {
    case Qt::DisplayRole: {
      // Role ids are held by logical column, so moving a column needs no new lookup.
      const int sourceRole = m_roleIds[logical];
      if (sourceRole < 0) return QString();
      const Column& column = m_columns[logical];
      return FormatCell(row.data(sourceRole), column.Decimals, column.Suffix);
    }
    case RowObjectRole:
      return m_rowObjectRole < 0 ? QVariant() : row.data(m_rowObjectRole);
    case RowSelectedRole:
      return m_selection.isRowSelected(index.row(), {});
    case LogicalColumnRole:
      return logical;
    default:
      return {};
  }
}

QHash<int, QByteArray> DataGridModel::roleNames() const {
  return {{Qt::DisplayRole, "display"},
          {RowObjectRole, "rowObject"},
          {RowSelectedRole, "rowSelected"},
          {LogicalColumnRole, "logicalColumn"}};
}

}  // namespace Corvane::App::Views
