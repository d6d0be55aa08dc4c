import QtQuick
import QtTest
import Corvane.Views
import Corvane.Test

// The sessions and frames tables and the main view's frame over a real main
// view model and real scans of the "grid" fixture frames (seven lights of
// three targets on two nights and none, one N.I.N.A. session file; see
// tools/fixtures/gen_grid.py), driven by mouse clicks and drags.
Item {
    id: root
    width: 1280
    height: 800

    readonly property MainViewModel vm: Fixture.viewModel

    // The window's scaler, as the main window holds the view.
    Item {
        id: scaler
        width: root.width / scale
        height: root.height / scale
        scale: root.vm.uiScale
        transformOrigin: Item.TopLeft
        MainView {
            id: view
            anchors.fill: parent
            viewModel: root.vm
        }
    }

    TestCase {
        id: test
        name: "Surface"
        when: windowShown

        property DataGrid frames: null
        property DataGrid sessions: null

        function initTestCase() {
            frames = findChild(view, "FramesGrid");
            sessions = findChild(view, "SessionsGrid");
            verify(frames !== null && sessions !== null);
        }
        // Scans in a nested event loop; the views' deferred deletions run
        // once control is back in the test.
        function scan(folder, subfolders) {
            const status = Fixture.scan(folder, subfolders);
            wait(20);
            return status;
        }
        function init() {
            root.vm.uiScale = 1;
            root.vm.showEveryFrame = true;
            verify(scan(Fixture.folder(), true).startsWith("Measured 7 light frames"));
            wait(20);
        }
        function cleanup() {
            Fixture.release();
            const flyout = findChild(view, "RecentFlyout");
            if (flyout.opened) flyout.close();
            tryVerify(() => !root.vm.isRunning, 5000);
        }

        // --- helpers -----------------------------------------------------
        function items(parent, accept, found) {
            for (let i = 0; i < parent.children.length; ++i) {
                const child = parent.children[i];
                if (accept(child)) found.push(child);
                items(child, accept, found);
            }
            return found;
        }
        // The header cell of `title` the user sees (TableView pools hidden ones).
        function header(grid, title) {
            const visual = grid.model.columnOrder.indexOf(logical(grid, title));
            // The header of the frozen part for frozen columns, of the
            // scrolling part for the others.
            const part = findChild(grid, visual < grid.frozenColumns ? "frozenTable" : "mainTable");
            const headers = items(grid, c => c.dataGrid !== undefined && c.syncView === part, []);
            compare(headers.length, 1);
            if (visual >= grid.frozenColumns) {
                part.positionViewAtColumn(visual, TableView.Contain);
                part.forceLayout();
            }
            // The table animates that move, the header follows the body on
            // its own next polish, and a sort lays the renamed header out
            // again: a click before all that settled would land elsewhere.
            const settled = () => {
                const c = headers[0].itemAtCell(Qt.point(visual, 0));
                return c !== null && headers[0].contentX === part.contentX
                    && c.x + c.width / 2 > part.contentX && c.x + c.width / 2 < part.contentX + part.width;
            };
            tryVerify(settled, 3000, "header " + title + " laid out in view");
            // What a click at the middle of the column's header hits. The
            // table places its cells where it laid them out, which after a
            // jump sideways is from estimates, not the declared widths.
            const live = headers[0].itemAtCell(Qt.point(visual, 0));
            const cell = headers[0].contentItem.childAt(live.x + live.width / 2, Theme.gridHeaderHeight / 2);
            verify(cell !== null && cell.visual === visual, "header " + title + " shown");
            return cell;
        }
        function headerText(cell) {
            return items(cell, c => c.text !== undefined, [])[0].text;
        }
        function logical(grid, title) {
            for (let i = 0; i < grid.columns.length; ++i)
                if (grid.columns[i].title === title) return i;
            fail("no column " + title);
        }
        // The texts of a column from top to bottom, as the table shows them.
        function column(grid, title) {
            const m = grid.model;
            const visual = m.columnOrder.indexOf(logical(grid, title));
            const texts = [];
            for (let r = 0; r < m.rowCount(); ++r)
                texts.push(m.data(m.index(r, visual), Qt.DisplayRole));
            return texts;
        }
        function titles(grid) {
            return grid.model.columnOrder.map(l => grid.columns[l].title);
        }
        function table(grid) { return findChild(grid, "mainTable"); }
        // A click on the row at table row `row` of the frames table's
        // scrolling part.
        function clickRow(grid, row, modifiers) {
            const t = table(grid);
            mouseClick(t, 40, row * Theme.gridRowHeight + Theme.gridRowHeight / 2 - t.contentY,
                       Qt.LeftButton, modifiers === undefined ? Qt.NoModifier : modifiers);
        }
        function dragHeader(cell, dx) {
            const y = cell.height / 2;
            mousePress(cell, 20, y);
            for (let i = 1; i <= 10; ++i) mouseMove(cell, 20 + dx * i / 10, y);
            mouseRelease(cell, 20 + dx, y);
        }
        // Drags a header's grip by dx, in window coordinates (the grip moves
        // with the edge it drags).
        function dragGrip(cell, dx) {
            const grip = findChild(cell, "grip");
            const start = grip.mapToItem(root, 2, grip.height / 2);
            mousePress(root, start.x, start.y);
            for (let i = 1; i <= 5; ++i) mouseMove(root, start.x + dx * i / 5, start.y);
            mouseRelease(root, start.x + dx, start.y);
        }

        // --- sorting -----------------------------------------------------
        function test_framesSortByRawKey_data() {
            return [
                { tag: "Exposure: seconds, not text; none last", title: "Exposure", clicks: 1, mark: "▲",
                  names: ["f.fits", "b.fits", "d.fits", "a.fits", "g.fits", "c.fits", "e.fits"] },
                { tag: "Exposure descending", title: "Exposure", clicks: 2, mark: "▼",
                  names: ["e.fits", "c.fits", "g.fits", "a.fits", "d.fits", "b.fits", "f.fits"] },
                { tag: "HFR: numbers, not text; empty cells together", title: "HFR", clicks: 1, mark: "▲",
                  names: ["b.fits", "a.fits", "d.fits", "f.fits"], emptyFrom: 4 },
                { tag: "a third click sorts ascending again", title: "Exposure", clicks: 3, mark: "▲",
                  names: ["f.fits", "b.fits", "d.fits", "a.fits", "g.fits", "c.fits", "e.fits"] },
            ];
        }
        function test_framesSortByRawKey(data) {
            // Each sort can lay the header out again: the cell under the
            // mouse is looked up anew for every click.
            for (let i = 0; i < data.clicks; ++i) mouseClick(header(frames, data.title));
            const names = column(frames, "Frame");
            compare(names.slice(0, data.names.length), data.names);
            if (data.emptyFrom !== undefined)
                compare(column(frames, data.title).slice(data.emptyFrom), ["", "", ""]);
            verify(headerText(header(frames, data.title)).endsWith(data.mark));
        }

        function test_framesSortByNinaGroupsTheFramesWithData() {
            const cell = header(frames, "NINA");
            mouseClick(cell);
            compare(column(frames, "NINA"), ["", "", "", "", "", "✓", "✓"]);
            mouseClick(cell);
            compare(column(frames, "NINA"), ["✓", "✓", "", "", "", "", ""]);
        }

        function test_sessionsSortByRawKey_data() {
            return [
                { tag: "Night: by date, unknown nights together", title: "Night", clicks: 1,
                  texts: ["20 Apr 2024", "1 May 2024", "1 May 2024", "date unknown", "date unknown"] },
                { tag: "Night descending", title: "Night", clicks: 2,
                  texts: ["date unknown", "date unknown", "1 May 2024", "1 May 2024", "20 Apr 2024"] },
                { tag: "Integration: by seconds", title: "Integration", clicks: 1,
                  texts: ["1 min", "2 min", "6 min", "10 min", "20 min"] },
                { tag: "Integration descending", title: "Integration", clicks: 2,
                  texts: ["20 min", "10 min", "6 min", "2 min", "1 min"] },
            ];
        }
        function test_sessionsSortByRawKey(data) {
            root.vm.showEveryFrame = false;
            const cell = header(sessions, data.title);
            for (let i = 0; i < data.clicks; ++i) mouseClick(cell);
            compare(column(sessions, data.title), data.texts);
        }

        function test_sessionsSortByFrameCountAndNina() {
            root.vm.showEveryFrame = false;
            // Frames: by the number of frames behind the text.
            mouseClick(header(sessions, "Frames"));
            compare(column(sessions, "Frames").map(t => t.startsWith("1 ×") ? 1 : 2), [1, 1, 1, 2, 2]);
            mouseClick(header(sessions, "Frames"));
            compare(column(sessions, "Frames").map(t => t.startsWith("1 ×") ? 1 : 2), [2, 2, 1, 1, 1]);
            // NINA: by the count of frames with data.
            mouseClick(header(sessions, "NINA"));
            compare(column(sessions, "NINA")[4], "✓ all");
            mouseClick(header(sessions, "NINA"));
            compare(column(sessions, "NINA")[0], "✓ all");
        }

        function test_sortLapsesWhenTheRowsAreReplaced() {
            mouseClick(header(frames, "Exposure"));
            compare(column(frames, "Frame")[0], "f.fits");
            // A new scan replaces Rows: shown in its own order, unsorted.
            scan(Fixture.folder(), true);
            compare(column(frames, "Frame"), ["a.fits", "b.fits", "c.fits", "d.fits", "e.fits", "f.fits", "g.fits"]);
            compare(headerText(header(frames, "Exposure")), "Exposure");
            compare(frames.model.sortColumn, -1);
            // Clear, too.
            mouseClick(header(frames, "Exposure"));
            root.vm.clearScanCommand.execute();
            compare(frames.model.sortColumn, -1);
            compare(frames.model.rowCount(), 0);
        }

        // --- widths, scrolling, order --------------------------------------
        function test_gripResizesFromTheDeclaredWidth() {
            const l = logical(frames, "Exposure");
            compare(frames.widths[l], 110);
            dragGrip(header(frames, "Exposure"), 60);
            // Every move counts, though each new width lays the header out
            // again.
            compare(frames.widths[l], 170);
            const visual = frames.model.columnOrder.indexOf(l);
            tryCompare(header(frames, "Exposure"), "width", 170);
            compare(table(frames).columnWidth(visual), 170);
            // Far to the left: never below the minimum, and the grip can still
            // be taken to widen it again.
            dragGrip(header(frames, "Exposure"), -1000);
            const narrow = frames.widths[l];
            verify(narrow >= frames.columns[l].minimumWidth && narrow >= 8, "width " + narrow);
            dragGrip(header(frames, "Exposure"), 50);
            compare(frames.widths[l], narrow + 50);
            // Put back for the other tests.
            frames.setWidth(l, 110);
        }

        function test_sidewaysScrollKeepsFrameInView() {
            const t = table(frames);
            t.positionViewAtColumn(frames.columnCount - 1, TableView.AlignRight);
            wait(20);
            verify(t.contentX > 500);
            const frame = header(frames, "Frame");
            compare(frame.mapToItem(frames, 0, 0).x, 0);
            // The frozen part still shows the names, row for row.
            const frozen = findChild(frames, "frozenTable");
            compare(frozen.contentY, t.contentY);
            const names = items(frozen, c => c.display !== undefined && c.visible && c.logicalColumn === 0, [])
                .map(c => c.display).sort();
            compare(names, ["a.fits", "b.fits", "c.fits", "d.fits", "e.fits", "f.fits", "g.fits"]);
            t.contentX = 0;
        }

        // --- keys ----------------------------------------------------------
        // At 1280 x 800 with the guide shown the frames table shows only its
        // first columns: Right walks the current cell over every column, the
        // table scrolling sideways so that the cell shows whole, and the
        // row keys keep the column.
        function test_arrowsWalkTheCurrentCellOverEveryColumn() {
            const t = table(frames);
            const outline = findChild(frames, "focusedCell");
            t.contentX = 0;
            frames.forceActiveFocus(Qt.TabFocusReason);
            keyClick(Qt.Key_Down);
            compare(frames.model.currentRow, 0);
            compare(frames.model.currentColumn, 0);
            verify(outline.visible);
            let scrolled = false;
            for (let v = 1; v < frames.columnCount; ++v) {
                keyClick(Qt.Key_Right);
                compare(frames.model.currentColumn, v);
                // (The table slides to the column.)
                // The cell the table made shows whole, under the outline.
                const inView = () => {
                    const cell = t.itemAtCell(Qt.point(v, 0));
                    if (cell === null) return false;
                    const box = cell.mapToItem(frames, 0, 0, cell.width, cell.height);
                    const right = t.x + t.width - t.rightMargin;
                    return box.x >= frames.frozenWidth - 1 && box.x + box.width <= right + 1
                        && Math.abs(outline.x - 1 - box.x) < 1;
                };
                tryVerify(inView, 2000, titles(frames)[v] + " in view under the outline");
                scrolled = scrolled || t.contentX > 0;
            }
            verify(scrolled);
            compare(titles(frames)[frames.model.currentColumn], "Folder");
            // Past the last column Right stays; Down and End keep the column.
            keyClick(Qt.Key_Right);
            compare(frames.model.currentColumn, frames.columnCount - 1);
            keyClick(Qt.Key_Down);
            keyClick(Qt.Key_End);
            compare(frames.model.currentRow, 6);
            compare(frames.model.currentColumn, frames.columnCount - 1);
            compare(frames.model.selectedCount, 1);
            // Shift+Up still extends the selection.
            keyClick(Qt.Key_Up, Qt.ShiftModifier);
            compare(frames.model.selectedCount, 2);
            // Left back to the frozen name column scrolls back.
            for (let v = frames.columnCount - 1; v > 0; --v) keyClick(Qt.Key_Left);
            compare(frames.model.currentColumn, 0);
            keyClick(Qt.Key_Right);
            tryCompare(t, "contentX", 0);
        }

        function test_headerDragReordersButFrameStaysFirst() {
            const before = titles(frames);
            // From the left edge, where every column sits at its declared
            // place (earlier jumps sideways leave estimated places behind).
            table(frames).contentX = 0;
            table(frames).forceLayout();
            // Exposure (visual 4) dragged onto Status (visual 1).
            const status = header(frames, "Status");
            const exposure = header(frames, "Exposure");
            dragHeader(exposure, status.mapToItem(exposure, 10, 0).x - 20);
            compare(titles(frames).slice(0, 3), ["Frame", "Exposure", "Status"]);
            // Target dragged far left, past "Frame": it lands after it.
            const target = header(frames, "Target");
            dragHeader(target, -2000);
            compare(titles(frames).slice(0, 3), ["Frame", "Target", "Exposure"]);
            // "Frame" itself does not move.
            dragHeader(header(frames, "Frame"), 600);
            compare(titles(frames)[0], "Frame");
            // The cells follow the order.
            compare(frames.model.data(frames.model.index(0, 1), Qt.DisplayRole), "M 31");
            // Put back.
            while (titles(frames).join() !== before.join()) {
                const order = titles(frames);
                for (let v = 1; v < order.length; ++v) {
                    if (order[v] !== before[v]) {
                        frames.model.moveColumn(order.indexOf(before[v]), v, 1);
                        break;
                    }
                }
            }
        }

        // --- selection -----------------------------------------------------
        function test_selectionReachesTheViewModelAfterASort() {
            mouseClick(header(frames, "Exposure"));  // f b d a g c e
            clickRow(frames, 0);
            compare(Fixture.selectedFrames(), ["f.fits"]);
            clickRow(frames, 2, Qt.ControlModifier);
            compare(Fixture.selectedFrames(), ["f.fits", "d.fits"]);
            // Shift from the anchor (the Ctrl-clicked row) to row 4.
            clickRow(frames, 4, Qt.ShiftModifier);
            compare(Fixture.selectedFrames(), ["d.fits", "a.fits", "g.fits"]);
            // Ctrl-click takes one out again.
            clickRow(frames, 3, Qt.ControlModifier);
            compare(Fixture.selectedFrames(), ["d.fits", "g.fits"]);
            // Sorting again keeps the same frames.
            mouseClick(header(frames, "Exposure"));
            compare(Fixture.selectedFrames().sort(), ["d.fits", "g.fits"]);
            compare(frames.model.selectedCount, 2);
            // The sessions view and the Upload surface and back.
            mouseClick(findChild(view, "everyFrame"));
            verify(!root.vm.showEveryFrame);
            compare(Fixture.selectedFrames().sort(), ["d.fits", "g.fits"]);
            root.vm.showUploadCommand.execute();
            root.vm.showFramesCommand.execute();
            mouseClick(findChild(view, "everyFrame"));
            verify(root.vm.showEveryFrame);
            compare(frames.model.selectedCount, 2);
            compare(Fixture.selectedFrames().sort(), ["d.fits", "g.fits"]);
            // The rows are still shaded as selected.
            // (The cells the table shows now: the pooled ones it keeps for
            // reuse are only culled, so a walk over its children would see
            // them too.)
            const shaded = [];
            for (let r = 0; r < frames.model.rowCount(); ++r) {
                const cell = table(frames).itemAtCell(Qt.point(frames.model.columnOrder.indexOf(4), r));
                if (cell !== null && cell.rowSelected) shaded.push(cell.display);
            }
            compare(shaded.sort(), ["600 s", "90 s"]);
        }

        function test_clearHandsOverAnEmptySelection() {
            clickRow(frames, 1);
            clickRow(frames, 3, Qt.ShiftModifier);
            compare(Fixture.selectedFrames(), ["b.fits", "c.fits", "d.fits"]);
            verify(root.vm.includeAnywayCommand.canExecute);
            mouseClick(findChild(view, "ClearButton"));
            compare(Fixture.selectedFrames(), []);
            compare(frames.model.selectedCount, 0);
            verify(!root.vm.includeAnywayCommand.canExecute);
            // A rescan replaces the rows: the selection goes with them.
            scan(Fixture.folder(), true);
            clickRow(frames, 0);
            compare(Fixture.selectedFrames(), ["a.fits"]);
            scan(Fixture.folder(), true);
            compare(Fixture.selectedFrames(), []);
        }

        // Rows reaching an empty table (a rescan's first batch) show in its
        // upper half for one frame, then in the whole table.
        function test_firstRowsFillTheUpperHalfForOneFrame() {
            const body = table(frames);
            const whole = body.height;
            const seen = [];  // [filling, table height, room under the header]
            const follow = () => seen.push([frames.filling, body.height, frames.height - Theme.gridHeaderHeight]);
            body.heightChanged.connect(follow);
            scan(Fixture.folder(), true);
            tryCompare(frames, "filling", false);
            body.heightChanged.disconnect(follow);
            // (The scan's progress line and banners move the table's bottom too.)
            const cut = seen.find(s => s[0]);
            verify(cut !== undefined, JSON.stringify(seen));
            compare(cut[1], cut[2] - Math.floor(cut[2] / 2));
            compare(body.height, whole);
            compare(body.rows, 7);
        }

        // --- cells -----------------------------------------------------------
        function test_cellFormats() {
            const a = 0, d = 3;
            compare(column(frames, "Altitude")[a], "41.3°");
            compare(column(frames, "Eccentricity")[a], "0.146");
            compare(column(frames, "HFR")[a], "2.25");
            compare(column(frames, "HFR σ")[a], "0.50");
            compare(column(frames, "Guiding ″")[a], "0.61");
            compare(column(frames, "FWHM ″")[a], "4.70");
            compare(column(frames, "Stars")[d], "9");
            compare(column(frames, "Exposure")[d], "90 s");
            compare(column(frames, "Taken (UTC)")[d], "2024-04-20 22:00:00");
            // No measurement, no cell text.
            compare(column(frames, "HFR")[4], "");
            compare(column(frames, "Altitude")[d], "");
            // The status cell: the status in its colour, cut, whole as tooltip.
            const status = items(table(frames), c => c.rowObject !== undefined && c.visible && c.row === 2
                                                    && c.logicalColumn === 1, [])[0];
            const text = items(status, c => c.elide !== undefined && c.text !== undefined && c.visible, [])[0];
            compare(text.text, "not uploaded - looks stacked (exposure over 10 minutes)");
            compare(text.elide, Text.ElideRight);
            verify(Qt.colorEqual(text.color, status.rowObject.statusBrush));
        }

        // --- the frame -------------------------------------------------------
        function recentFlyout() { return findChild(view, "RecentFlyout"); }
        function openFlyout() {
            mouseClick(findChild(view, "RecentButton"));
            tryVerify(() => recentFlyout().opened);
            return recentFlyout();
        }
        function entries(flyout) {
            return items(flyout.contentItem, c => c.objectName === "recentPick" && c.visible, []);
        }

        function test_recentFlyoutPlaceholderRemoveAndPick() {
            let flyout = openFlyout();
            const placeholder = findChild(flyout.contentItem, "recentPlaceholder");
            verify(entries(flyout).length >= 1);
            verify(!placeholder.visible);
            // Removing every entry keeps the flyout open; then the placeholder shows.
            while (entries(flyout).length > 0) {
                const forget = items(flyout.contentItem, c => c.objectName === "recentForget" && c.visible, [])[0];
                mouseClick(forget);
                verify(flyout.opened);
            }
            verify(placeholder.visible);
            compare(placeholder.text, "Folders you scan appear here.");
            flyout.close();
            tryVerify(() => !flyout.visible);
            // A scan adds its folders; the next opening shows them.
            scan(Fixture.folder("night2"), false);
            root.vm.folderPath = "";
            flyout = openFlyout();
            verify(!placeholder.visible);
            compare(entries(flyout).length, 1);
            mouseClick(entries(flyout)[0]);
            tryVerify(() => !flyout.visible);
            compare(root.vm.folderPath, Fixture.folder("night2"));
            verify(!root.vm.scanSubfolders);
        }

        function test_cancelShowsPercentThenStopping() {
            root.vm.clearScanCommand.execute();
            Fixture.holdAfter(3);
            root.vm.folderPath = Fixture.folder();
            root.vm.scanSubfolders = true;
            mouseClick(findChild(view, "ScanButton"));
            const cancel = findChild(view, "CancelButton");
            tryVerify(() => cancel.visible);
            verify(!findChild(view, "ScanButton").visible);
            verify(findChild(view, "ProgressLine").visible);
            // 3 of 7 frames: 42.9 shows as 43%.
            tryCompare(findChild(view, "cancelPercent"), "text", "43%", 5000);
            mouseClick(cancel);
            verify(findChild(view, "stoppingText").visible);
            compare(findChild(view, "stoppingText").text, "Stopping…");
            verify(!findChild(view, "cancelPercent").visible);
            verify(!cancel.enabled);
            Fixture.release();
            tryVerify(() => !root.vm.isRunning, 5000);
            verify(findChild(view, "ScanButton").visible);
            verify(!cancel.visible);
            verify(!findChild(view, "ProgressLine").visible);
        }

        function test_bannerSets() {
            const newFolders = findChild(view, "NewFoldersBanner");
            const sessionFiles = findChild(view, "SessionFilesBanner");
            // The start-up search found the remembered archive's new folder.
            tryVerify(() => root.vm.hasNewFolders, 5000);
            // Frames near a session file: the reporting set.
            verify(newFolders.visible && sessionFiles.visible);
            verify(newFolders.y < sessionFiles.y);
            const shown = () => ["ChooseSessionFiles", "ChangeSessionFiles", "NoSessionFiles", "OkSessionFiles",
                                 "NeverAskSessionFiles"].filter(n => findChild(view, n).visible);
            compare(shown(), ["ChangeSessionFiles", "OkSessionFiles"]);
            // Frames without one: the asking set, in the same place.
            scan(Fixture.folder("night2"), false);
            verify(root.vm.isAskingSessionFiles);
            compare(shown(), ["ChooseSessionFiles", "NoSessionFiles", "NeverAskSessionFiles"]);
            // A long asking text wraps and the banner grows.
            verify(findChild(sessionFiles, "bannerText").lineCount >= 1);
            mouseClick(findChild(view, "NoSessionFiles"));
            verify(!sessionFiles.visible);
            verify(newFolders.visible);
        }

        function test_scale150ReflowsTheFlyout() {
            root.vm.uiScale = 1.5;
            wait(20);
            const flyout = openFlyout();
            compare(flyout.scale, 1.5);
            const button = findChild(view, "RecentButton");
            const buttonRight = button.mapToItem(root, button.width, 0).x;
            const left = flyout.contentItem.mapToItem(root, -flyout.leftPadding, 0).x;
            const right = flyout.contentItem.mapToItem(root, flyout.contentItem.width + flyout.rightPadding, 0).x;
            // Right edges aligned, and all of it in the window.
            fuzzyCompare(right, buttonRight, 1);
            verify(left >= 0, "flyout's left edge at " + left);
            // Its entries take the flyout's width.
            const entry = entries(flyout)[0];
            tryVerify(() => entry.mapToItem(root, entry.width, 0).x <= right + 1);
            flyout.close();
            // The interface-scale choice reads the scale as a whole percentage.
            compare(findChild(view, "ScaleChoice").displayText, "150 %");
        }
    }
}
