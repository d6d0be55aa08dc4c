#pragma once

#include <QAbstractTableModel>
#include <QItemSelectionModel>
#include <QList>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QString>
#include <QVariantList>
#include <QQuickItem>
#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace Corvane::App::Views {

// The list models of the view models reach QML as QAbstractItemModel
// properties; this makes the type known to QML's tools.
struct AbstractItemModelForeign {
  Q_GADGET
  QML_FOREIGN(QAbstractItemModel)
  QML_NAMED_ELEMENT(AbstractItemModel)
  QML_UNCREATABLE("Item models belong to their view models.")
};

// Sorts a list model by one role's raw value (a number, a date, a flag, a
// text compared without regard to case). Items without a value (an undefined
// or null QVariant) always come together, after the others when ascending.
class RawKeySortProxy final : public QSortFilterProxyModel {
  Q_OBJECT

 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;

 protected:
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};

// The header row of a DataGrid: one row, one column per visual column, whose
// "logicalColumn" role names the declared column shown there.
class DataGridHeaderModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit DataGridHeaderModel(const QList<int>& order, QObject* parent = nullptr)
      : QAbstractTableModel(parent), m_order(order) {}
  int rowCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : 1; }
  int columnCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : int(m_order.size());
  }
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;
  void Reset() {
    beginResetModel();
    endResetModel();
  }

 private:
  const QList<int>& m_order;
};

// What one table of the main view shows: the rows of a list model (the
// view models' Rows, Sessions, Groups) as a table of declared columns, with
// the header's sort, the column order the user dragged, and the selection.
//
// The chain is source list -> RawKeySortProxy -> this table. Roles of a cell:
// "display" (the column's value as text: a text as it is, a number in the
// user's number format with the column's decimals and suffix, nothing for an
// absent value), "rowObject" (the row's object, for cell templates),
// "rowSelected" and "logicalColumn" (the declared column shown in this
// visual column).
//
// The selection lives in a QItemSelectionModel on the sort proxy, so it
// follows the rows through every sort; it is handed out as source rows. A
// reset of the source (a replaced collection, a Clear) drops the sort and
// empties the selection; Qt says nothing of the latter, so selectionChanged
// is raised then too. UI thread only.
class DataGridModel : public QAbstractTableModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QAbstractItemModel* source READ Source WRITE SetSource NOTIFY sourceChanged)
  // Re-sort as rows arrive and values change (default); off keeps new rows
  // at the end and leaves a changed row where it is.
  Q_PROPERTY(bool liveSort READ LiveSort WRITE SetLiveSort NOTIFY liveSortChanged)
  Q_PROPERTY(int sortColumn READ SortColumn NOTIFY sortChanged)  // logical; -1: the source's order
  Q_PROPERTY(bool sortDescending READ SortDescending NOTIFY sortChanged)
  Q_PROPERTY(QList<int> columnOrder READ ColumnOrder NOTIFY columnOrderChanged)
  Q_PROPERTY(int currentRow READ CurrentRow NOTIFY currentRowChanged)
  // The visual column of the current cell (0 when the table has columns):
  // Left and Right move it, the row keys keep it.
  Q_PROPERTY(int currentColumn READ CurrentColumn NOTIFY currentColumnChanged)
  Q_PROPERTY(int selectedCount READ SelectedCount NOTIFY selectionChanged)
  Q_PROPERTY(QAbstractItemModel* header READ Header CONSTANT)

 public:
  enum Role { RowObjectRole = Qt::UserRole + 1, RowSelectedRole, LogicalColumnRole };

  // One declared column: the source role shown, the source role sorted by
  // (empty: not sortable), and for numbers the decimals (-1: shown as text)
  // and a suffix ("°"); its header text.
  struct Column {
    QByteArray Role;
    QByteArray SortRole;
    int Decimals = -1;
    QString Suffix;
    QString Title;  // the header's text
  };

  explicit DataGridModel(QObject* parent = nullptr);

  QAbstractItemModel* Source() const { return m_source; }
  void SetSource(QAbstractItemModel* source);
  bool LiveSort() const { return m_proxy.dynamicSortFilter(); }
  void SetLiveSort(bool on);
  int SortColumn() const { return m_sortColumn; }
  bool SortDescending() const { return m_descending; }
  const QList<int>& ColumnOrder() const { return m_order; }
  int CurrentRow() const;
  int CurrentColumn() const { return m_currentColumn; }
  // The header text of a logical column.
  QString ColumnTitle(int logicalColumn) const;
  bool IsRowSelected(int row) const;
  // The shown text of a cell (table row, visual column).
  QString CellText(int row, int visual) const;
  int SelectedCount() const;
  QAbstractItemModel* Header() { return &m_header; }

  void SetColumns(std::vector<Column> columns);
  // From QML: a list of maps with "title", "role", "sortRole", "decimals",
  // "suffix".
  Q_INVOKABLE void setColumns(const QVariantList& columns);

  // A header click on a logical column: ascending, then descending on the
  // next click, ascending again on a click of another column. Columns
  // without a sort role ignore it.
  Q_INVOKABLE void sortBy(int logicalColumn);
  // Back to the source's order.
  Q_INVOKABLE void clearSort();
  // Moves the column shown at visual position `from` to position `to`; the
  // first `pinned` positions neither move nor take another column.
  Q_INVOKABLE void moveColumn(int from, int to, int pinned = 0);
  Q_INVOKABLE int logicalColumn(int visual) const;

  // Selection gestures, in table rows: a click (with the platform's
  // multi-select modifier it toggles the row, with Shift it selects from the
  // anchor, both together add the range); an arrow step of `delta` rows from
  // the current row (Shift extends from the anchor).
  Q_INVOKABLE void clickRow(int row, int modifiers);
  Q_INVOKABLE void stepCurrent(int delta, int modifiers);
  // Moves the current cell `delta` visual columns sideways (clamped); the
  // selection stays.
  Q_INVOKABLE void stepColumn(int delta);
  // Makes (row, visual column) the current cell and selects only its row,
  // as a click on it does (a reader moving to a cell).
  Q_INVOKABLE void setCurrentCell(int row, int visual);
  // Selects or deselects one row, keeping the others (a reader's selection).
  Q_INVOKABLE void selectRow(int row, bool selected);
  // Hands every Tab and Shift+Tab pressed while the focus lies in `grid` to
  // the grid's `tabFrom(forward)` before the focused control sees it: the
  // window's own Tab order follows the order the table made its cell items
  // in, not the reading order.
  Q_INVOKABLE void routeTabs(QQuickItem* grid);
  // Selects exactly the row that shows `sourceRow` and makes it current;
  // returns its table row (-1 when it is not there).
  Q_INVOKABLE int selectOnlySource(int sourceRow);
  Q_INVOKABLE void clearSelection();
  // The selected rows as rows of the source, in table order.
  Q_INVOKABLE QList<int> selectedSourceRows() const;
  Q_INVOKABLE int sourceRow(int row) const;

  // The text of a cell value: texts unchanged, numbers with `decimals` in the
  // user's number format plus `suffix`, nothing for an absent value.
  static QString FormatCell(const QVariant& value, int decimals, const QString& suffix);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QHash<int, QByteArray> roleNames() const override;

 signals:
  void sourceChanged();
  void liveSortChanged();
  void sortChanged();
  void columnOrderChanged();
  void currentRowChanged();
  void currentColumnChanged();
  // Every change of the selection, including the silent one of a reset.
  void selectionChanged();
  // Rows arrived in a table that had none (a first batch, or a replaced
  // collection after an empty one): a view makes all of its cells for them.
  void filledFromEmpty();

 private:
  void ResolveRoles();
  void ApplySort();
  void OnSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
  void MarkRows(const QItemSelection& rows);
  void SelectRange(int from, int to, QItemSelectionModel::SelectionFlags flags);
  void SetCurrent(int row);

  QPointer<QAbstractItemModel> m_source;
  RawKeySortProxy m_proxy;
  QItemSelectionModel m_selection{&m_proxy};
  std::vector<Column> m_columns;
  std::vector<int> m_roleIds;      // source role of each logical column (-1: none)
  std::vector<int> m_sortRoleIds;  // source sort role of each logical column (-1: none)
  int m_rowObjectRole = -1;
  QList<int> m_order;  // logical column of each visual column
  DataGridHeaderModel m_header{m_order};
  int m_sortColumn = -1;
  int m_currentColumn = 0;
  bool m_descending = false;
  bool m_inReset = false;
  bool m_wasEmpty = false;  // before the structural change in progress
  QPersistentModelIndex m_anchor;
  QObject* m_tabRouter = nullptr;
};

}  // namespace Corvane::App::Views
