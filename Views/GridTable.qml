import QtQuick
import Corvane.Views

// One TableView of a DataGrid (the frozen part or the scrolling part): the
// grid's model, columns and widths, and which visual columns it shows; the
// others get no width. Cells find all of this through TableView.view.
TableView {
    id: table

    property DataGridModel gridModel: null
    property var columns: []
    // Width of each logical column.
    property var widths: []
    // Visual columns [firstColumn, lastColumn) are shown.
    property int firstColumn: 0
    property int lastColumn: 0
    property color selectionColor: "#262B3A"
    property int rowHeight: Theme.gridRowHeight
    property var dataContext: null

    // Asks the grid to take the keyboard focus (its arrows move the selection).
    signal focusGrid()

    clip: true
    boundsBehavior: Flickable.StopAtBounds
    // Scrolling to a cell (the arrows, Tab, a reader) jumps there at once:
    // a slide still running would carry the view past where the grid puts
    // the cell once the table has made it.
    animate: false
    reuseItems: true
    model: gridModel
    rowHeightProvider: function () { return table.rowHeight; }
    // A fill column follows the table's width (less a shown scroll bar).
    onWidthChanged: forceLayout()
    onRightMarginChanged: forceLayout()
    function declaredWidth(column) {
        const w = widths[gridModel.logicalColumn(column)];
        return w === undefined ? 100 : w;
    }
    // The horizontal grid lines, one under each row the table has laid out,
    // across all of its columns and over the cells. One line per row rather
    // than one per cell: the table lays its rows out again for every batch
    // of new rows, and under the software renderer each line is a node of
    // its own to place and paint.
    // The rows reach across the shown columns; after a jump sideways the
    // table places its columns from estimates, and its content width is one
    // too until it has seen the last column.
    readonly property real rowWidth: {
        let declared = 0;
        for (let v = firstColumn; v < lastColumn; ++v)
            declared += columnWidthProvider(v);
        return Math.max(contentWidth, declared);
    }
    Repeater {
        model: table.rows > 0 && table.bottomRow >= table.topRow ? table.bottomRow - table.topRow + 1 : 0
        // The lines reach the table by its id: this Qt's qmllint flags any
        // outer id in a delegate with required properties, although the
        // delegate lives in this file's own context.
        // qmllint disable unqualified
        Rectangle {
            required property int index
            z: 2
            y: (table.topRow + index + 1) * table.rowHeight - 1
            width: table.rowWidth
            height: 1
            color: Theme.gridLine
        }
        // qmllint enable unqualified
    }

    // A click on a row selects it through the grid's model. One area under
    // all the cells (the table stacks its cells at z 1, so templates with
    // controls of their own take their clicks first); rows are all
    // rowHeight high.
    MouseArea {
        width: table.rowWidth
        height: table.contentHeight
        onClicked: function (mouse) {
            const row = Math.floor(mouse.y / table.rowHeight);
            if (row >= 0 && row < table.rows)
                table.gridModel.clickRow(row, mouse.modifiers);
            table.focusGrid();
        }
    }

    columnWidthProvider: function (column) {
        if (column < firstColumn || column >= lastColumn || !gridModel)
            return 0;
        const w = declaredWidth(column);
        const spec = columns[gridModel.logicalColumn(column)];
        if (!spec || !spec.fill)
            return w;
        let others = 0;
        for (let v = firstColumn; v < lastColumn; ++v)
            if (v !== column) others += declaredWidth(v);
        return Math.max(w, table.width - table.rightMargin - others);
    }
}
