#include "Views/AccessibleTable.h"

#include <algorithm>

#include <QAccessible>
#include <QAccessibleObject>
#include <QHash>
#include <QMetaProperty>
#include <QPair>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

#include "Views/AccessibleButton.h"
#include "Views/DataGridModel.h"

namespace Corvane::App::Views {

namespace {

// A DataGrid: the item whose `model` property is declared as a grid model.
// Told by its type, not by the property's value: Qt asks for an item's
// interface once (often while the item is still being made, before its
// bindings ran) and keeps the answer for the item's life.
bool IsDataGrid(const QObject* object) {
  if (object == nullptr || !object->inherits("QQuickItem")) return false;
  const QMetaObject* type = object->metaObject();
  const int index = type->indexOfProperty("model");
  return index >= 0 && type->property(index).metaType() == QMetaType::fromType<DataGridModel*>();
}

DataGridModel* ModelOf(const QQuickItem* grid) {
  return grid != nullptr ? qobject_cast<DataGridModel*>(grid->property("model").value<QObject*>()) : nullptr;
}

QVariant CallGrid(QQuickItem* grid, const char* function, int row, int column) {
  QVariant result;
  if (grid != nullptr)
    QMetaObject::invokeMethod(grid, function, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, QVariant(row)),
                              Q_ARG(QVariant, QVariant(column)));
  return result;
}

// The accessible items of a cell item: the nearest items with an Accessible
// object, shown ones only; its texts (read as the cell's own text) apart
// from its controls (the cell's children).
bool IsText(const QQuickItem* item) {
  // (A plain text's Accessible object may carry no role of its own: its
  // interface reads it as static text all the same.)
  if (item->inherits("QQuickText")) return true;
  const QObject* attached = AccessibleAttached(item);
  return attached != nullptr && attached->property("role").toInt() == QAccessible::StaticText;
}

void CollectAccessible(QQuickItem* item, QList<QQuickItem*>& into, bool texts) {
  for (QQuickItem* child : item->childItems()) {
    if (!child->isVisible()) continue;
    if (AccessibleAttached(child) != nullptr) {
      if (IsText(child) == texts) into << child;
    } else {
      CollectAccessible(child, into, texts);
    }
  }
}

bool Showing(const QQuickItem* grid) {
  return grid != nullptr && grid->window() != nullptr && grid->window()->isVisible() && grid->isVisible() &&
         !BeneathModalItem(grid);
}

class AccessibleGrid;

// One cell (row >= 0) or column header (row -1) of a table.
class AccessibleGridCell : public QAccessibleInterface,
                           public QAccessibleTableCellInterface,
                           public QAccessibleActionInterface {
 public:
  AccessibleGridCell(QQuickItem* grid, int row, int column) : m_grid(grid), m_row(row), m_column(column) {}

  bool IsHeader() const { return m_row < 0; }
  DataGridModel* Model() const { return ModelOf(m_grid); }

  bool isValid() const override {
    const DataGridModel* model = Model();
    return model != nullptr && m_column < model->columnCount() && m_row < model->rowCount();
  }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return m_grid ? m_grid->window() : nullptr; }
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_grid); }

  // The controls of a cell template, while the table shows the cell.
  QList<QQuickItem*> Controls() const {
    QList<QQuickItem*> controls;
    if (IsHeader()) return controls;
    if (auto* cell = CallGrid(m_grid, "cellItem", m_row, m_column).value<QQuickItem*>())
      CollectAccessible(cell, controls, false);
    return controls;
  }
  QAccessibleInterface* child(int index) const override {
    const QList<QQuickItem*> controls = Controls();
    return index >= 0 && index < controls.size() ? QAccessible::queryAccessibleInterface(controls[index]) : nullptr;
  }
  int childCount() const override { return int(Controls().size()); }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return child != nullptr ? int(Controls().indexOf(qobject_cast<QQuickItem*>(child->object()))) : -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    for (QQuickItem* control : Controls()) {
      QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(control);
      if (iface != nullptr && iface->rect().contains(x, y)) return iface;
    }
    return nullptr;
  }

  QString text(QAccessible::Text kind) const override {
    const DataGridModel* model = Model();
    if (kind != QAccessible::Name || model == nullptr) return {};
    if (IsHeader()) return model->ColumnTitle(model->logicalColumn(m_column));
    QString text = model->CellText(m_row, m_column);
    if (!text.isEmpty()) return text;
    // A cell template's texts (a row's status) are the cell's text.
    QList<QQuickItem*> texts;
    if (auto* cell = CallGrid(m_grid, "cellItem", m_row, m_column).value<QQuickItem*>())
      CollectAccessible(cell, texts, true);
    QStringList names;
    for (QQuickItem* item : texts) {
      const QString name = AccessibleAttached(item)->property("name").toString();
      if (!name.isEmpty()) names << name;
    }
    return names.join(QLatin1Char(' '));
  }
  void setText(QAccessible::Text, const QString&) override {}

  QAccessible::Role role() const override { return IsHeader() ? QAccessible::ColumnHeader : QAccessible::Cell; }

  QRect rect() const override {
    if (!m_grid || m_grid->window() == nullptr) return {};
    QRectF local;
    if (IsHeader()) {
      const QRectF first = CallGrid(m_grid, "cellRect", 0, m_column).toRectF();
      local = QRectF(first.x(), 0, first.width(), m_grid->property("headerHeight").toReal());
    } else {
      local = CallGrid(m_grid, "cellRect", m_row, m_column).toRectF();
    }
    const QRectF scene = m_grid->mapRectToScene(local);
    return {m_grid->window()->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize()};
  }

  // Whether the cell lies within the table's shown part.
  bool InView() const {
    if (!m_grid) return false;
    const QRectF local = CallGrid(m_grid, "cellRect", IsHeader() ? 0 : m_row, m_column).toRectF();
    const qreal top = m_grid->property("headerHeight").toReal();
    const bool across = local.right() > 0 && local.left() < m_grid->width() && local.width() > 0;
    return IsHeader() ? across : across && local.bottom() > top && local.top() < m_grid->height();
  }

  bool IsCurrent() const {
    const DataGridModel* model = Model();
    return model != nullptr && !IsHeader() && model->CurrentColumn() == m_column &&
           std::max(0, model->CurrentRow()) == m_row;
  }

  QAccessible::State state() const override {
    QAccessible::State state;
    state.invisible = !Showing(m_grid);
    state.offscreen = !InView();
    if (IsHeader()) return state;
    const DataGridModel* model = Model();
    state.selectable = true;
    state.selected = model != nullptr && model->IsRowSelected(m_row);
    state.focusable = true;
    state.focused = IsCurrent() && m_grid && m_grid->window() != nullptr && m_grid->window()->activeFocusItem() == m_grid;
    return state;
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TableCellInterface) return static_cast<QAccessibleTableCellInterface*>(this);
    if (type == QAccessible::ActionInterface && !IsHeader()) return static_cast<QAccessibleActionInterface*>(this);
    return nullptr;
  }

  // QAccessibleTableCellInterface
  bool isSelected() const override {
    const DataGridModel* model = Model();
    return !IsHeader() && model != nullptr && model->IsRowSelected(m_row);
  }
  QList<QAccessibleInterface*> columnHeaderCells() const override;
  QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
  int columnIndex() const override { return m_column; }
  int rowIndex() const override { return m_row; }
  int columnExtent() const override { return 1; }
  int rowExtent() const override { return 1; }
  QAccessibleInterface* table() const override { return QAccessible::queryAccessibleInterface(m_grid); }

  // QAccessibleActionInterface: a reader moving to a cell makes it the
  // current cell (its row selected, as a click does), scrolls it into view
  // and gives the table the focus.
  QStringList actionNames() const override {
    if (!m_grid || !m_grid->isEnabled() || BeneathModalItem(m_grid)) return {};
    return {setFocusAction()};
  }
  void doAction(const QString& name) override {
    if (name != setFocusAction() || !actionNames().contains(name)) return;
    if (DataGridModel* model = Model()) model->setCurrentCell(m_row, m_column);
    CallGrid(m_grid, "revealCell", m_row, m_column);
    QMetaObject::invokeMethod(m_grid, "focusSelf", Q_ARG(QVariant, QVariant(int(Qt::OtherFocusReason))));
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  QPointer<QQuickItem> m_grid;
  int m_row;
  int m_column;
};

class AccessibleGrid : public QAccessibleObject, public QAccessibleTableInterface {
 public:
  explicit AccessibleGrid(QQuickItem* grid) : QAccessibleObject(grid) {}
  ~AccessibleGrid() override { ClearCells(); }

  QQuickItem* Grid() const { return static_cast<QQuickItem*>(object()); }
  DataGridModel* Model() const { return ModelOf(Grid()); }

  // Follows the model: cells made for the old rows go when rows change, and
  // the current cell is announced as it moves while the table has the focus.
  void Watch() {
    DataGridModel* model = Model();
    if (model == m_watched) return;
    if (m_watched) QObject::disconnect(m_watched, nullptr, Grid(), nullptr);
    m_watched = model;
    ClearCells();
    if (model == nullptr) return;
    QQuickItem* grid = Grid();
    const auto changed = [this] { Reset(); };
    QObject::connect(model, &QAbstractItemModel::modelReset, grid, changed);
    QObject::connect(model, &QAbstractItemModel::rowsInserted, grid, changed);
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, grid, changed);
    QObject::connect(model, &QAbstractItemModel::rowsMoved, grid, changed);
    QObject::connect(model, &QAbstractItemModel::columnsMoved, grid, changed);
    QObject::connect(model, &QAbstractItemModel::layoutChanged, grid, changed);
    const auto moved = [this] { AnnounceCurrent(); };
    QObject::connect(model, &DataGridModel::currentRowChanged, grid, moved);
    QObject::connect(model, &DataGridModel::currentColumnChanged, grid, moved);
    QObject::connect(grid, &QQuickItem::activeFocusChanged, grid, moved);
  }

  void Reset() {
    ClearCells();
    if (!QAccessible::isActive()) return;
    QAccessibleTableModelChangeEvent event(Grid(), QAccessibleTableModelChangeEvent::ModelReset);
    QAccessible::updateAccessibility(&event);
  }

  void AnnounceCurrent() {
    QQuickItem* grid = Grid();
    const DataGridModel* model = Model();
    if (!QAccessible::isActive() || model == nullptr || grid->window() == nullptr ||
        grid->window()->activeFocusItem() != grid || model->rowCount() == 0)
      return;
    QAccessibleEvent event(Cell(std::max(0, model->CurrentRow()), model->CurrentColumn()), QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
  }

  QAccessibleInterface* Cell(int row, int column) const {
    const QPair<int, int> key(row, column);
    const auto found = m_cells.constFind(key);
    if (found != m_cells.cend())
      if (QAccessibleInterface* cell = QAccessible::accessibleInterface(*found)) return cell;
    auto* cell = new AccessibleGridCell(Grid(), row, column);
    m_cells.insert(key, QAccessible::registerAccessibleInterface(cell));
    return cell;
  }

  void ClearCells() {
    for (const QAccessible::Id id : std::as_const(m_cells)) QAccessible::deleteAccessibleInterface(id);
    m_cells.clear();
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleObject::interface_cast(type);
  }

  QWindow* window() const override { return Grid()->window(); }

  QAccessibleInterface* parent() const override {
    QQuickWindow* window = Grid()->window();
    QQuickItem* content = window != nullptr ? window->contentItem() : nullptr;
    for (QQuickItem* up = Grid()->parentItem(); up != nullptr; up = up->parentItem()) {
      if (up == content) return QAccessible::queryAccessibleInterface(window);
      if (AccessibleAttached(up) != nullptr) return QAccessible::queryAccessibleInterface(up);
    }
    return nullptr;
  }

  // The grid's own accessible items outside the cells (its scroll bars).
  static void CollectExtras(QQuickItem* item, QList<QQuickItem*>& into) {
    for (QQuickItem* child : item->childItems()) {
      const QQuickItem* owner = child->parentItem();
      // (A table's content item holds its cells, which the model answers.)
      if (owner != nullptr && owner->inherits("QQuickTableView") &&
          owner->property("contentItem").value<QQuickItem*>() == child)
        continue;
      if (!child->isVisible()) continue;
      if (AccessibleAttached(child) != nullptr)
        into << child;
      else
        CollectExtras(child, into);
    }
  }
  QList<QQuickItem*> Extras() const {
    QList<QQuickItem*> extras;
    CollectExtras(Grid(), extras);
    return extras;
  }
  int CellChildren() const {
    const DataGridModel* model = Model();
    return model == nullptr ? 0 : model->columnCount() * (model->rowCount() + 1);
  }

  // The column headers first, then the cells row by row, then the scroll
  // bars.
  int childCount() const override {
    const_cast<AccessibleGrid*>(this)->Watch();
    return CellChildren() + int(Extras().size());
  }
  QAccessibleInterface* child(int index) const override {
    const DataGridModel* model = Model();
    const int columns = model != nullptr ? model->columnCount() : 0;
    if (index < 0) return nullptr;
    const_cast<AccessibleGrid*>(this)->Watch();
    const int cells = CellChildren();
    if (index >= cells) {
      const QList<QQuickItem*> extras = Extras();
      return index - cells < extras.size() ? QAccessible::queryAccessibleInterface(extras[index - cells]) : nullptr;
    }
    return columns == 0 ? nullptr : Cell(index / columns - 1, index % columns);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    const DataGridModel* model = Model();
    if (child == nullptr || model == nullptr) return -1;
    if (auto* item = qobject_cast<QQuickItem*>(child->object())) {
      const int at = int(Extras().indexOf(item));
      return at < 0 ? -1 : CellChildren() + at;
    }
    if (child->parent() != this) return -1;
    const QAccessibleTableCellInterface* cell = const_cast<QAccessibleInterface*>(child)->tableCellInterface();
    if (cell == nullptr) return -1;
    return (cell->rowIndex() + 1) * model->columnCount() + cell->columnIndex();
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    QQuickItem* grid = Grid();
    if (grid->window() == nullptr) return nullptr;
    const QPointF local = grid->mapFromScene(grid->window()->mapFromGlobal(QPoint(x, y)));
    const QPoint cell = CallGrid(grid, "cellAt", qRound(local.x()), qRound(local.y())).toPoint();
    const DataGridModel* model = Model();
    if (model == nullptr || cell.x() < 0 || cell.x() >= model->columnCount() || cell.y() < -1 ||
        cell.y() >= model->rowCount())
      return nullptr;
    const_cast<AccessibleGrid*>(this)->Watch();
    return Cell(cell.y(), cell.x());
  }

  QString text(QAccessible::Text kind) const override {
    const QObject* attached = AccessibleAttached(Grid());
    if (attached == nullptr) return {};
    if (kind == QAccessible::Name) return attached->property("name").toString();
    if (kind == QAccessible::Description) return attached->property("description").toString();
    return {};
  }
  QAccessible::Role role() const override { return QAccessible::Table; }
  QAccessible::State state() const override {
    QQuickItem* grid = Grid();
    QAccessible::State state;
    state.invisible = !Showing(grid);
    state.focusable = grid->activeFocusOnTab();
    state.focused = grid->hasActiveFocus();
    state.multiSelectable = true;
    state.extSelectable = true;
    state.disabled = !grid->isEnabled();
    return state;
  }
  QRect rect() const override {
    QQuickItem* grid = Grid();
    if (grid->window() == nullptr) return {};
    const QRectF scene = grid->mapRectToScene(QRectF(0, 0, grid->width(), grid->height()));
    return {grid->window()->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize()};
  }

  // QAccessibleTableInterface
  QAccessibleInterface* caption() const override { return nullptr; }
  QAccessibleInterface* summary() const override { return nullptr; }
  QAccessibleInterface* cellAt(int row, int column) const override {
    const DataGridModel* model = Model();
    if (model == nullptr || row < 0 || column < 0 || row >= model->rowCount() || column >= model->columnCount())
      return nullptr;
    const_cast<AccessibleGrid*>(this)->Watch();
    return Cell(row, column);
  }
  QAccessibleInterface* HeaderCell(int column) const {
    const DataGridModel* model = Model();
    if (model == nullptr || column < 0 || column >= model->columnCount()) return nullptr;
    const_cast<AccessibleGrid*>(this)->Watch();
    return Cell(-1, column);
  }
  int selectedCellCount() const override { return selectedRowCount() * columnCount(); }
  QList<QAccessibleInterface*> selectedCells() const override {
    QList<QAccessibleInterface*> cells;
    for (int row : selectedRows())
      for (int column = 0; column < columnCount(); ++column) cells << cellAt(row, column);
    return cells;
  }
  QString columnDescription(int column) const override {
    const DataGridModel* model = Model();
    return model != nullptr ? model->ColumnTitle(model->logicalColumn(column)) : QString();
  }
  QString rowDescription(int) const override { return {}; }
  int selectedColumnCount() const override { return 0; }
  int selectedRowCount() const override { return int(selectedRows().size()); }
  int columnCount() const override {
    const DataGridModel* model = Model();
    return model != nullptr ? model->columnCount() : 0;
  }
  int rowCount() const override {
    const DataGridModel* model = Model();
    return model != nullptr ? model->rowCount() : 0;
  }
  QList<int> selectedColumns() const override { return {}; }
  QList<int> selectedRows() const override {
    QList<int> rows;
    const DataGridModel* model = Model();
    if (model == nullptr) return rows;
    for (int row = 0; row < model->rowCount(); ++row)
      if (model->IsRowSelected(row)) rows << row;
    return rows;
  }
  bool isColumnSelected(int) const override { return false; }
  bool isRowSelected(int row) const override {
    const DataGridModel* model = Model();
    return model != nullptr && model->IsRowSelected(row);
  }
  bool selectRow(int row) override {
    DataGridModel* model = Model();
    if (model == nullptr || row < 0 || row >= model->rowCount()) return false;
    model->selectRow(row, true);
    return true;
  }
  bool selectColumn(int) override { return false; }
  bool unselectRow(int row) override {
    DataGridModel* model = Model();
    if (model == nullptr || row < 0 || row >= model->rowCount()) return false;
    model->selectRow(row, false);
    return true;
  }
  bool unselectColumn(int) override { return false; }
  void modelChange(QAccessibleTableModelChangeEvent*) override { ClearCells(); }

 private:
  mutable QHash<QPair<int, int>, QAccessible::Id> m_cells;
  QPointer<DataGridModel> m_watched;
};

QList<QAccessibleInterface*> AccessibleGridCell::columnHeaderCells() const {
  if (IsHeader()) return {};
  auto* grid = dynamic_cast<AccessibleGrid*>(QAccessible::queryAccessibleInterface(m_grid));
  QAccessibleInterface* header = grid != nullptr ? grid->HeaderCell(m_column) : nullptr;
  return header != nullptr ? QList<QAccessibleInterface*>{header} : QList<QAccessibleInterface*>{};
}

QAccessibleInterface* TableFactory(const QString&, QObject* object) {
  if (!IsDataGrid(object)) return nullptr;
  auto* grid = new AccessibleGrid(static_cast<QQuickItem*>(object));
  grid->Watch();
  return grid;
}

}  // namespace

QAccessibleInterface* AccessibleCellHolding(const QQuickItem* item) {
  // The cell item is a child of its table's content item; the grid lies
  // above the table.
  for (const QQuickItem* up = item != nullptr ? item->parentItem() : nullptr; up != nullptr; up = up->parentItem()) {
    const QQuickItem* content = up->parentItem();
    const QQuickItem* table = content != nullptr ? content->parentItem() : nullptr;
    if (table == nullptr || !table->inherits("QQuickTableView")) continue;
    for (QQuickItem* grid = table->parentItem(); grid != nullptr; grid = grid->parentItem()) {
      if (!IsDataGrid(grid)) continue;
      auto* iface = dynamic_cast<AccessibleGrid*>(QAccessible::queryAccessibleInterface(grid));
      if (iface == nullptr) return nullptr;
      return iface->cellAt(up->property("row").toInt(), up->property("column").toInt());
    }
    return nullptr;
  }
  return nullptr;
}

void InstallAccessibleTables() {
  static const bool installed = [] {
    QAccessible::installFactory(TableFactory);
    return true;
  }();
  (void)installed;
}

}  // namespace Corvane::App::Views
