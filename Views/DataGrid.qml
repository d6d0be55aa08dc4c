import QtQuick
import Corvane.Views
import QtQuick.Templates as T

// The program's table, for every table of the main view: declared columns
// (DataGridColumn children) over a list model, a header that sorts by each
// column's raw key (▲ ascending, ▼ descending), grips that resize columns,
// optionally frozen leading columns and columns the user drags into another
// order, several rows selected with click, Ctrl-click, Shift-click and the
// arrows, horizontal grid lines only, scroll bars when needed.
//
// The sort, column order and selection live in `model` (DataGridModel); the
// widths here. A hidden grid keeps all of it. `selectionChanged` fires on
// every change of the selection, also when a reset of the rows empties it.
FocusScope {
    id: grid

    property alias source: gridModel.source
    property alias liveSort: gridModel.liveSort
    readonly property DataGridModel model: gridModel
    default property list<DataGridColumn> columns
    // Leading columns that stay in place when the table scrolls sideways
    // (0 or 1); they never move in a reorder either.
    property int frozenColumns: 0
    property bool canReorderColumns: false
    // Rows are this high (taller for rows of controls).
    property int rowHeight: Theme.gridRowHeight
    // Handed to every cell template that declares a `dataContext` property:
    // what the table's owner binds to (a cell's own data is its row).
    property var dataContext: null
    // Width of each logical column; starts at the declared widths.
    property var widths: []
    // Whether cell templates hold controls (Tab stops): Tab then goes from
    // control to control through the rows.
    property bool rowControls: false

    signal selectionChanged()

    // Tab reaches the table; its arrows then move the current row, which
    // shows the focus outline while the focus came from the keyboard (Tab,
    // the arrows, a reveal by the program), not from a click on a row.
    activeFocusOnTab: true
    // Read as a table: the cells come from the model (see AccessibleTable).
    Accessible.role: Accessible.Table
    property bool pointerFocus: false
    readonly property bool showsFocus: activeFocus && !pointerFocus
    onActiveFocusChanged: if (!activeFocus) pointerFocus = false
    function focusByPointer() {
        focusSelf(Qt.MouseFocusReason);
        pointerFocus = true;
    }

    readonly property int columnCount: columns.length
    readonly property real frozenWidth: frozenColumns > 0 && widths.length > 0 && gridModel.columnOrder.length > 0
                                        ? widths[gridModel.columnOrder[0]] : 0

    // x of a visual column's left edge within its table's content.
    function columnLeft(visual) {
        let x = 0;
        for (let v = visual < frozenColumns ? 0 : frozenColumns; v < visual; ++v)
            x += widths[gridModel.columnOrder[v]];
        return x;
    }
    function setWidth(logical, width) {
        const copy = widths.slice();
        copy[logical] = Math.max(width, columns[logical].minimumWidth, 24);
        widths = copy;
    }
    function relayout() {
        mainTable.forceLayout();
        frozenTable.forceLayout();
    }
    function positionViewAtRow(row) {
        if (row >= 0 && row < mainTable.rows)
            mainTable.positionViewAtRow(row, TableView.Contain);
    }

    Component.onCompleted: {
        const specs = [];
        const start = [];
        for (let i = 0; i < columns.length; ++i) {
            const c = columns[i];
            specs.push({ title: c.title, role: c.role, sortRole: c.sortRole, decimals: c.decimals, suffix: c.suffix });
            start.push(c.width);
        }
        gridModel.setColumns(specs);
        widths = start;
        if (rowControls)
            gridModel.routeTabs(grid);
    }
    onWidthsChanged: relayout()

    DataGridModel {
        id: gridModel
        onSelectionChanged: grid.selectionChanged()
        onColumnOrderChanged: grid.relayout()
        onFilledFromEmpty: grid.filling = grid.visible && grid.Window.window !== null
    }

    // Rows arriving in an empty table make every cell it shows at once: the
    // longest frame a table has. While `filling`, its tables show only their
    // upper half, and from the next frame on the rest: two frames of half
    // the work each instead of one long one (the lower rows and the scroll
    // bars come a frame later).
    property bool filling: false
    readonly property real fillingCut: filling ? Math.floor((height - header.height) / 2) : 0
    Connections {
        target: grid.filling ? grid.Window.window : null
        function onFrameSwapped() { grid.filling = false; }
    }

    Keys.onPressed: function (event) {
        const page = Math.max(1, Math.floor(mainTable.height / grid.rowHeight) - 1);
        let step = 0;
        let sideways = 0;
        if (event.key === Qt.Key_Up) step = -1;
        else if (event.key === Qt.Key_Down) step = 1;
        else if (event.key === Qt.Key_PageUp) step = -page;
        else if (event.key === Qt.Key_PageDown) step = page;
        else if (event.key === Qt.Key_Home) step = -gridModel.rowCount();
        else if (event.key === Qt.Key_End) step = gridModel.rowCount();
        else if (event.key === Qt.Key_Left) sideways = -1;
        else if (event.key === Qt.Key_Right) sideways = 1;
        else return;
        // Left and Right in a row control are the control's own.
        if (sideways !== 0 && grid.Window.activeFocusItem !== grid)
            return;
        if (sideways !== 0) {
            gridModel.stepColumn(sideways);
            // The first Left or Right in a table without a current row makes
            // the first row current, as the first Up or Down does.
            if (gridModel.currentRow < 0)
                gridModel.stepCurrent(0, Qt.NoModifier);
        } else {
            gridModel.stepCurrent(step, event.modifiers);
        }
        grid.revealCell(gridModel.currentRow, gridModel.currentColumn);
        grid.pointerFocus = false;
        event.accepted = true;
    }

    // --- The current cell ------------------------------------------------

    readonly property real headerHeight: header.height
    // The cell at (x, y) in the grid's coordinates as (visual column, row);
    // row -1 is the header, (-1, -2) nothing.
    function cellAt(x, y) {
        if (x < 0 || x >= width || y < 0 || y >= height)
            return Qt.point(-1, -2);
        const row = y < header.height ? -1 : Math.floor((y - header.height + mainTable.contentY) / rowHeight);
        let left = x < frozenWidth ? 0 : frozenWidth - mainTable.contentX;
        for (let v = x < frozenWidth ? 0 : frozenColumns; v < columnCount; ++v) {
            const w = columnWidth(v);
            if (x >= left && x < left + w)
                return row < mainTable.rows ? Qt.point(v, row) : Qt.point(-1, -2);
            left += w;
        }
        return Qt.point(-1, -2);
    }
    // The table part that shows a visual column.
    function tableOf(visual) {
        return visual < frozenColumns ? frozenTable : mainTable;
    }
    // Width of a visual column as its table lays it out (a fill column
    // takes the room the others leave).
    function columnWidth(visual) {
        return visual < 0 || visual >= columnCount ? 0 : tableOf(visual).columnWidthProvider(visual);
    }
    // The rectangle of a cell in the grid's own coordinates, shown or not.
    function cellRect(row, visual) {
        const table = tableOf(visual);
        const cell = table.itemAtCell(Qt.point(visual, row));
        if (cell !== null)
            return cell.mapToItem(grid, 0, 0, cell.width, cell.height);
        const left = visual < frozenColumns ? columnLeft(visual) : frozenWidth + columnLeft(visual) - mainTable.contentX;
        return Qt.rect(left, header.height + row * rowHeight - mainTable.contentY, columnWidth(visual), rowHeight);
    }
    // Scrolls the table (both ways) until the cell shows whole.
    function revealCell(row, visual) {
        if (row < 0 || row >= mainTable.rows)
            return;
        // By hand, at once: the shown part ends at the scroll bars' lanes.
        const top = row * rowHeight;
        const high = mainTable.height - mainTable.bottomMargin;
        let y = mainTable.contentY;
        if (top < y)
            y = top;
        else if (top + rowHeight > y + high)
            y = top + rowHeight - high;
        mainTable.contentY = Math.max(0, Math.min(y, mainTable.contentHeight - high));
        if (visual < frozenColumns || visual >= columnCount || columnWidth(visual) <= 0)
            return;
        const cell = mainTable.itemAtCell(Qt.point(visual, row));
        // A column the table has not laid out yet: the table brings it in,
        // then it is put whole in view where the table put it.
        if (cell === null) {
            mainTable.positionViewAtColumn(visual, visual > mainTable.rightColumn ? TableView.AlignRight : TableView.AlignLeft);
            revealAgain.row = row;
            revealAgain.visual = visual;
            revealAgain.restart();
            return;
        }
        const left = cell.x;
        const right = left + columnWidth(visual);
        const shown = mainTable.width - mainTable.rightMargin;
        let x = mainTable.contentX;
        if (left < x || right - left > shown)
            x = left;
        else if (right > x + shown)
            x = right - shown;
        mainTable.contentX = Math.max(0, Math.min(x, mainTable.contentWidth - shown));
    }
    Timer {
        id: revealAgain
        interval: 16
        property int row: -1
        property int visual: -1
        onTriggered: if (grid.cellItem(row, visual) !== null) grid.revealCell(row, visual)
    }
    // The cell item that shows (row, visual column) while it is made, or null.
    function cellItem(row, visual) {
        if (row < 0 || visual < 0 || visual >= columnCount)
            return null;
        // (Not a reused item the table has yet to hand its new cell.)
        const cell = tableOf(visual).itemAtCell(Qt.point(visual, row)) as GridCell;
        return cell !== null && cell.row === row && cell.column === visual ? cell : null;
    }

    // A row control that takes the focus (by Tab, a click, the program)
    // brings its cell into view.
    Connections {
        target: grid.rowControls ? grid.Window.window : null
        function onActiveFocusItemChanged() {
            const focused = grid.Window.activeFocusItem;
            if (focused === null || focused === grid || !grid.isAncestorOf(focused))
                return;
            const place = grid.cellOf(focused);
            if (place !== null)
                grid.revealCell(place.row, place.column);
        }
    }

    // --- Tab through the row controls ------------------------------------
    // The table makes and reuses its cells in no fixed order, so Tab and
    // Shift+Tab do not follow the order of the cell items: they go from
    // control to control row by row, left to right, scrolling each into
    // view, and from the last (or, backwards, the first) out of the table.

    function holds(outer, item) {
        for (let up = item; up !== null; up = up.parent)
            if (up === outer)
                return true;
        return false;
    }
    function isAncestorOf(item) {
        return holds(grid, item);
    }
    function columnHasControls(visual) {
        const declared = columns[gridModel.logicalColumn(visual)];
        return declared !== undefined && declared.cell !== null;
    }
    // The Tab stops inside a cell item, in their own order.
    function stopsIn(item, into) {
        for (let i = 0; i < item.children.length; ++i) {
            const child = item.children[i];
            if (!child.visible || !child.enabled)
                continue;
            if (child.activeFocusOnTab)
                into.push(child);
            else
                stopsIn(child, into);
        }
        return into;
    }
    // The Tab stops of a cell; null while the table has not made the cell.
    function stopsAt(row, visual) {
        if (!columnHasControls(visual) || columnWidth(visual) <= 0)
            return [];
        const cell = cellItem(row, visual);
        return cell === null ? null : stopsIn(cell, []);
    }
    // The row and visual column of the cell that holds `item`, or null.
    function cellOf(item) {
        for (let up = item; up !== null && up !== grid; up = up.parent) {
            const cell = up as GridCell;
            if (cell !== null)
                return { row: cell.row, column: cell.column };
        }
        return null;
    }
    // The first item of the window's Tab chain after (or before) the grid
    // and everything in it.
    function outside(forward) {
        let item = forward ? tabEnd : grid;
        for (let i = 0; i < 1000; ++i) {
            item = item.nextItemInFocusChain(forward);
            if (item === null || !isAncestorOf(item))
                return item;
        }
        return null;
    }
    // Gives the active focus to the grid itself, not to the control inside
    // it that had it last.
    function focusSelf(reason) {
        for (let up = grid.Window.activeFocusItem; up !== null && up !== grid && isAncestorOf(up); up = up.parent)
            up.focus = false;
        tabEnd.focus = false;
        pointerFocus = false;
        forceActiveFocus(reason);
    }
    // Moves the focus for Tab (forward) or Shift+Tab from the item that has
    // it; false leaves the key to the window.
    function tabFrom(forward) {
        const focused = grid.Window.activeFocusItem;
        if (focused === null || !isAncestorOf(focused))
            return false;
        // A Tab while the table is still bringing the next control's cell
        // into view waits for it.
        if (seekLater.running)
            return true;
        const rows = gridModel.rowCount();
        let row = 0;
        let visual = -1;
        if (focused === grid || focused === tabEnd) {
            if (!forward) {
                if (focused === grid)
                    return moveOut(false);
                // Shift+Tab into the table from below: its last control.
                row = rows;
                visual = 0;
            }
        } else {
            const place = cellOf(focused);
            if (place === null)
                return false;
            row = place.row;
            visual = place.column;
            const stops = stopsAt(row, visual) || [];
            let at = -1;
            // (The focus may lie inside a stop, as in an editable drop-down.)
            for (let i = 0; i < stops.length && at < 0; ++i)
                if (holds(stops[i], focused))
                    at = i;
            if (at >= 0 && (forward ? at + 1 < stops.length : at > 0)) {
                stops[forward ? at + 1 : at - 1].forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason);
                return true;
            }
        }
        seekLater.stop();
        seek(row * columnCount + visual, forward, 0);
        return true;
    }
    // Goes on from cell `index` (row * columns + visual column) to the next
    // cell in reading order with a control and focuses its first (or, going
    // back, last) one. A cell the table has not made yet is scrolled into
    // view and tried again once the table has laid it out.
    function seek(index, forward, tries) {
        const columns = columnCount;
        const end = gridModel.rowCount() * columns;
        while (true) {
            if (tries === 0)
                index += forward ? 1 : -1;
            if (index < 0 || index >= end)
                break;
            const r = Math.floor(index / columns);
            const v = index % columns;
            const found = stopsAt(r, v);
            if (found === null) {
                if (tries < 20) {
                    revealCell(r, v);
                    seekLater.index = index;
                    seekLater.forward = forward;
                    seekLater.tries = tries + 1;
                    seekLater.start();
                    return;
                }
            } else if (found.length > 0) {
                revealCell(r, v);
                found[forward ? 0 : found.length - 1].forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason);
                return;
            }
            tries = 0;
        }
        // Shift+Tab from the first control goes to the table itself.
        if (!forward)
            focusSelf(Qt.BacktabFocusReason);
        else
            moveOut(true);
    }
    Timer {
        id: seekLater
        interval: 16
        property int index: 0
        property bool forward: true
        property int tries: 0
        onTriggered: grid.seek(index, forward, tries)
    }
    function moveOut(forward) {
        const next = outside(forward);
        if (next === null)
            return false;
        next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason);
        return true;
    }

    // The current row's focus outline over the body, across both parts: one
    // item per table, moved with the current row and the scrolling.
    Item {
        objectName: "focusedRowClip"
        anchors.fill: mainTable
        anchors.leftMargin: -grid.frozenWidth
        anchors.rightMargin: mainTable.rightMargin
        clip: true
        z: 5
        // Before any row is current, the first row shows where the arrows start.
        visible: grid.showsFocus && mainTable.rows > 0

        Rectangle {
            objectName: "focusedRow"
            y: Math.max(0, gridModel.currentRow) * grid.rowHeight - mainTable.contentY
            width: parent.width
            height: grid.rowHeight
            color: "transparent"
            border.width: Theme.focusOutlineWidth
            border.color: Theme.focusOutline
        }
        // The current cell within it, where Left and Right have moved it:
        // where the table laid the cell out (after a jump sideways it places
        // columns from estimates), followed as it scrolls and lays out.
        Rectangle {
            objectName: "focusedCell"
            readonly property int visual: Math.min(gridModel.currentColumn, grid.columnCount - 1)
            readonly property rect box: {
                const laidOut = [mainTable.contentX, mainTable.contentY, mainTable.leftColumn, mainTable.rightColumn,
                                 mainTable.width, grid.widths];
                return laidOut.length > 0 && visual >= 0 ? grid.cellRect(Math.max(0, gridModel.currentRow), visual)
                                                         : Qt.rect(0, 0, 0, 0);
            }
            visible: visual >= 0 && box.width > 0
            x: box.x + 1
            y: box.y - grid.headerHeight + 1
            width: box.width - 2
            height: grid.rowHeight - 2
            color: "transparent"
            border.width: Theme.focusOutlineWidth
            border.color: Theme.focusOutline
        }
    }

    // --- Header ----------------------------------------------------------
    Rectangle {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        height: Theme.gridHeaderHeight
        color: Theme.gridHeaderBg
        clip: true

        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: Theme.gridHeaderBorder
        }

        HeaderTable {
            id: mainHeader
            x: grid.frozenWidth
            width: grid.width - grid.frozenWidth
            height: parent.height
            dataGrid: grid
            model: gridModel.header
            syncView: mainTable
            syncDirection: Qt.Horizontal
            delegate: DataGridHeaderCell {}
        }
        HeaderTable {
            id: frozenHeader
            width: grid.frozenWidth
            height: parent.height
            visible: grid.frozenColumns > 0
            dataGrid: grid
            model: gridModel.header
            syncView: frozenTable
            syncDirection: Qt.Horizontal
            delegate: DataGridHeaderCell {}
        }

        // Grip drags. Each new width lays the header out again, which makes
        // its cells anew; a press held by a cell's own grip would go with the
        // cell after the first move. This area is never remade: it takes a
        // press only over a grip and lets every other press through to the
        // cells.
        MouseArea {
            id: gripDrag
            anchors.fill: parent
            property int logical: -1
            property real startWidth: 0
            property real startX: 0

            // The header cell whose grip is under (x, y), or null. Only the
            // shown part of a header table counts (it clips its cells).
            function cellAt(x, y) {
                const tables = grid.frozenColumns > 0 ? [frozenHeader, mainHeader] : [mainHeader];
                for (let t = 0; t < tables.length; ++t) {
                    const table = tables[t];
                    if (!table.contains(gripDrag.mapToItem(table, x, y))) continue;
                    const cells = table.contentItem.children;
                    for (let i = 0; i < cells.length; ++i) {
                        const cell = cells[i] as DataGridHeaderCell;
                        if (!cell || !cell.visible || cell.width <= 0) continue;
                        const grip = cell.gripArea;
                        if (grip.contains(gripDrag.mapToItem(grip, x, y)))
                            return cell;
                    }
                }
                return null;
            }
            onPressed: function (mouse) {
                const cell = cellAt(mouse.x, mouse.y);
                if (!cell || cell.logical < 0) {
                    mouse.accepted = false;
                    return;
                }
                logical = cell.logical;
                startWidth = cell.width;
                startX = mouse.x;
            }
            onPositionChanged: function (mouse) {
                if (logical >= 0)
                    grid.setWidth(logical, startWidth + mouse.x - startX);
            }
            onReleased: logical = -1
            onCanceled: logical = -1
        }

        // Where a dragged column would land.
        // `shift`: how far the table laid its columns out from their exact
        // places (after a jump sideways it places them from estimates).
        Rectangle {
            id: dropMarker
            property int slot: -1
            property real shift: 0
            visible: slot >= 0
            width: 2
            height: parent.height
            color: Theme.accent
            x: slot < 0 ? 0 : grid.frozenWidth - mainTable.contentX + shift + grid.columnLeft(slot) - 1
        }
    }

    // Visual position before which a header drag at x `x` (from the left of
    // the scrolling part's columns, by the declared widths) drops its column;
    // never before the frozen columns.
    function dropSlot(x) {
        let left = 0;
        for (let v = frozenColumns; v < columnCount; ++v) {
            const w = widths[gridModel.columnOrder[v]];
            if (x < left + w / 2)
                return Math.max(v, Math.max(frozenColumns, 1));
            left += w;
        }
        return columnCount;
    }
    function showDropMarker(slot, shift) {
        dropMarker.shift = shift;
        dropMarker.slot = slot;
    }
    function dropColumn(from, slot) {
        dropMarker.slot = -1;
        if (slot < 0) return;
        const to = slot > from ? slot - 1 : slot;
        gridModel.moveColumn(from, to, Math.max(frozenColumns, 1));
    }

    // --- Body ------------------------------------------------------------
    GridTable {
        id: mainTable
        objectName: "mainTable"
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        anchors.bottomMargin: grid.fillingCut
        x: grid.frozenWidth
        width: grid.width - grid.frozenWidth
        gridModel: gridModel
        columns: grid.columns
        widths: grid.widths
        rowHeight: grid.rowHeight
        dataContext: grid.dataContext
        firstColumn: grid.frozenColumns
        lastColumn: grid.columnCount
        delegate: GridCell {}
        onFocusGrid: grid.focusByPointer()

        // The bars lie inside the table's edges: while one is shown the rows
        // (or columns) end that much earlier, so nothing stays under it.
        // The vertical bar's lane is kept whether it shows or not: it appears
        // when a scan's rows first overflow the table, and a margin changing
        // then would lay every cell out a second time within that frame (and
        // make the widest column jump).
        bottomMargin: hBar.visible ? hBar.height : 0
        rightMargin: vBar.width

        // (Hidden, not gone, while filling: the margins stay as they are.)
        T.ScrollBar.vertical: GridScrollBar { id: vBar; opacity: grid.filling ? 0 : 1 }
        T.ScrollBar.horizontal: GridScrollBar { id: hBar; opacity: grid.filling ? 0 : 1 }
    }
    GridTable {
        id: frozenTable
        objectName: "frozenTable"
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        anchors.bottomMargin: grid.fillingCut
        width: grid.frozenWidth
        visible: grid.frozenColumns > 0
        interactive: false
        syncView: mainTable
        syncDirection: Qt.Vertical
        // The same scroll range as the scrolling part, so the last rows line up.
        bottomMargin: mainTable.bottomMargin
        gridModel: gridModel
        columns: grid.columns
        widths: grid.widths
        rowHeight: grid.rowHeight
        dataContext: grid.dataContext
        firstColumn: 0
        lastColumn: grid.frozenColumns
        delegate: GridCell {}
        onFocusGrid: grid.focusByPointer()

        // The wheel over the frozen part scrolls the rows of both parts.
        WheelHandler {
            onWheel: function (event) {
                const rows = Math.max(0, mainTable.contentHeight + mainTable.bottomMargin - mainTable.height);
                mainTable.contentY = Math.max(0, Math.min(rows, mainTable.contentY - event.angleDelta.y / 120 * 3 * grid.rowHeight));
            }
        }
        Rectangle {
            anchors.right: parent.right
            width: 1
            height: parent.height
            color: Theme.gridHeaderBorder
        }
    }

    // Shift+Tab from below the table lands here first (the last Tab stop
    // inside the grid) and goes on to the last row control.
    Item {
        id: tabEnd
        objectName: "tabEnd"
        activeFocusOnTab: grid.rowControls
        onActiveFocusChanged: if (activeFocus) grid.tabFrom(false)
    }
}
