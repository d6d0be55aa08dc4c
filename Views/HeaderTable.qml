import QtQuick

// The header row of a DataGrid part: a one-row table synced sideways to its
// body, so each header cell has its column's place and width. Cells reach
// the grid through `dataGrid`.
TableView {
    // The DataGrid (its model, columns, widths and column functions).
    property var dataGrid: null

    interactive: false
    // Header cells are few; pooled ones could stay on screen under the live
    // ones after the body rebuilt, taking their clicks with stale columns.
    reuseItems: false
    clip: true
    rowHeightProvider: function () { return Theme.gridHeaderHeight; }
}
