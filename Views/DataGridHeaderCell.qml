import QtQuick
import Corvane.Views

// One column header of a DataGrid: the title, ▲ or ▼ while the dataGrid is
// sorted by this column, a click that sorts, a grip on the right edge that
// resizes, and, where the dataGrid allows it, a drag that moves the column.
Item {
    id: headerCell

    required property int logicalColumn
    required property int column

    // The DataGrid (its functions size and move the columns).
    readonly property var dataGrid: TableView.view ? (TableView.view as HeaderTable).dataGrid : null
    readonly property int visual: column
    readonly property int logical: logicalColumn
    readonly property DataGridColumn spec: logical >= 0 ? dataGrid.columns[logical] : null
    readonly property bool sorted: dataGrid !== null && dataGrid.model.sortColumn === logical
    // The grip's area, for the grid's header to find under a press.
    readonly property Item gripArea: grip
    readonly property bool movable: dataGrid !== null && dataGrid.canReorderColumns && visual >= Math.max(dataGrid.frozenColumns, 1)

    implicitHeight: Theme.gridHeaderHeight

    Text {
        anchors.fill: parent
        anchors.leftMargin: Theme.gridHeaderPadding + Theme.gridCellPadding
        anchors.rightMargin: Theme.gridHeaderPadding + 8
        text: headerCell.spec ? headerCell.spec.title + (headerCell.sorted ? (headerCell.dataGrid.model.sortDescending ? "  ▼" : "  ▲") : "") : ""
        textFormat: Text.PlainText
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        // Muted at 11 whether sorted or not: the ▲/▼ mark shows the sort.
        font.pixelSize: Theme.smallFontSize
        font.weight: Font.DemiBold
        color: Theme.textMuted
    }

    // Click sorts; a sideways drag moves a movable column.
    MouseArea {
        id: press
        anchors.fill: parent
        anchors.rightMargin: 5
        property real startX: 0
        property bool dragging: false
        onPressed: function (mouse) {
            startX = mouse.x;
            dragging = false;
        }
        onPositionChanged: function (mouse) {
            if (!headerCell.movable) return;
            if (!dragging && Math.abs(mouse.x - startX) > 8) dragging = true;
            if (dragging) {
                const left = headerCell.dataGrid.columnLeft(headerCell.visual);
                headerCell.dataGrid.showDropMarker(headerCell.dataGrid.dropSlot(left + mouse.x), headerCell.x - left);
            }
        }
        // Measured from the column's own left edge by the declared widths:
        // the cell's x is only an estimate after the table jumped sideways.
        onReleased: function (mouse) {
            if (dragging) {
                headerCell.dataGrid.dropColumn(headerCell.visual, headerCell.dataGrid.dropSlot(headerCell.dataGrid.columnLeft(headerCell.visual) + mouse.x));
                dragging = false;
            } else if (headerCell.spec && headerCell.spec.sortRole !== "") {
                headerCell.dataGrid.model.sortBy(headerCell.logical);
            }
        }
        onCanceled: {
            dragging = false;
            headerCell.dataGrid.showDropMarker(-1, 0);
        }
    }

    // The resize grip, with a separator line.
    Rectangle {
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: 1
        height: parent.height - 14
        color: Theme.gridHeaderBorder
    }
    // Shows the resize cursor only: the drag itself belongs to the grid's
    // header, which outlives the cells a new width lays out again.
    MouseArea {
        id: grip
        objectName: "grip"
        anchors.right: parent.right
        anchors.rightMargin: -3
        width: 8
        height: parent.height
        acceptedButtons: Qt.NoButton
        cursorShape: Qt.SplitHCursor
    }
}
