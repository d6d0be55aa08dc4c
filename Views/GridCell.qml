import QtQuick
import Corvane.Views

// One cell of a DataGrid: the column's text (plain, cut at the end), or the
// column's cell template fed the row object; the row's selection shade.
// (Its table draws the horizontal grid lines and takes the clicks that
// select rows.) A reader reads the cells through the table's own interface
// (from the model, shown or not), so the text is not in the tree apart.
// Cells are many and the table lays them out again often, so
// they hold as few items and bindings as they can.
Rectangle {
    id: cell

    required property string display
    required property var rowObject
    required property bool rowSelected
    required property int logicalColumn
    required property int row
    required property int column

    readonly property GridTable table: TableView.view as GridTable
    readonly property DataGridColumn spec: table && table.columns ? table.columns[logicalColumn] : null
    readonly property bool templated: spec !== null && spec.cell !== null

    color: rowSelected ? table.selectionColor : "transparent"

    Text {
        anchors.fill: parent
        anchors.leftMargin: Theme.gridCellPadding + 4
        anchors.rightMargin: Theme.gridCellPadding
        visible: !cell.templated
        // Not before the table has sized the cell: a new cell starts without
        // a width, and its text would be laid out (and cut) twice.
        text: cell.templated || cell.width <= 0 ? "" : cell.display
        textFormat: Text.PlainText
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        font.pixelSize: Theme.gridFontSize
        color: Theme.textPrimary
    }

    // The table hands its cells from column to column whenever it lays its
    // rows out again, which it does for every batch of new rows. A template,
    // made only in a cell that shows a templated column, therefore stays with
    // the cell: in a column without one it is hidden and fed no row, instead
    // of being destroyed here and made again in the cell that took over the
    // templated column.
    property Item templateItem: null
    property Component templateMadeFrom: null
    function makeTemplate() {
        // (From the column itself: `templated` may not have followed yet.)
        if (spec === null || spec.cell === null || templateMadeFrom === spec.cell)
            return;
        // (Gone at once: destroy() deletes it only later, and until then it
        // would still show, and be read, over the new template.)
        if (templateItem !== null) {
            templateItem.visible = false;
            templateItem.parent = null;
            templateItem.destroy();
        }
        templateMadeFrom = spec.cell;
        const item = spec.cell.createObject(cell);
        if (item === null)
            return;
        (item as Item).anchors.fill = cell;
        item.visible = Qt.binding(function () { return cell.templated; });
        item.rowObject = Qt.binding(function () { return cell.templated ? cell.rowObject : null; });
        if ("dataContext" in item)
            item.dataContext = Qt.binding(function () { return cell.table.dataContext; });
        templateItem = item;
    }
    onSpecChanged: makeTemplate()
    Component.onCompleted: makeTemplate()
}
