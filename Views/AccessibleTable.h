#pragma once

class QAccessibleInterface;
class QQuickItem;

namespace Corvane::App::Views {

// Installs, once per process, the accessibility interface of the views'
// tables (DataGrid): a table with its column headers, rows and cells, each
// cell read from the grid's model whether the table shows it or not (the
// table makes cell items only for what it shows). A cell reads its text,
// its column header, its row as selected, the current cell as focused while
// the table has the focus; a reader's focus action makes a cell current and
// scrolls it into view. The controls in a cell are that cell's children;
// its texts (a row's status) are read as the cell's own text.
// UI thread, after the application object exists.
void InstallAccessibleTables();

// The reader's cell of a table that holds `item` (a control in a cell
// template), or null when `item` lies in no table cell.
QAccessibleInterface* AccessibleCellHolding(const QQuickItem* item);

}  // namespace Corvane::App::Views
