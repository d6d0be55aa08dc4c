pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Corvane.Views

// "Add multiple folders": every folder under a root that holds frames, with
// its frame count, filtered by words, ticked with the mouse or the keyboard
// and added to the folder text in one step. The listing, filter, ticks and
// accepting are the picker view model's. The list's selection (what the
// arrows move and Shift extends) is apart from the ticks and lives in the
// same selection model as the tables' (DataGridModel): Space turns the
// selection into ticks through the view's key routing.
Overlay {
    id: overlay

    property FolderPickerViewModel picker: null

    // "Choose root…" was clicked.
    signal chooseRoot()

    shown: picker !== null && picker.isVisible

    OverlayCard {
        objectName: "FolderPickerCard"
        // Within the window at every scale it allows, a margin all round.
        width: Math.min(640, overlay.width - 2 * 16)
        fixedHeight: Math.min(560, overlay.height - 2 * 16)

        // Lower than its content (a large scale in a small window), the card
        // scrolls, following the keyboard focus.
        Flickable {
            id: cardScroller
            objectName: "FolderPickerScroller"
            anchors.fill: parent
            contentWidth: width
            contentHeight: Math.max(height, content.implicitHeight)
            interactive: contentHeight > height + 0.5
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            flickableDirection: Flickable.VerticalFlick
            T.ScrollBar.vertical: GridScrollBar {}

            function within(item, outer) {
                for (let up = item; up; up = up.parent)
                    if (up === outer) return true;
                return false;
            }
            // Scrolls the card so `item` (inside it) is in view.
            function reveal(item) {
                const top = item.mapToItem(content, 0, 0).y;
                const bottom = top + item.height;
                if (top < contentY) contentY = Math.max(0, top - 4);
                else if (bottom > contentY + height) contentY = Math.min(contentHeight - height, bottom - height + 4);
            }
            Connections {
                target: overlay.Window.window
                enabled: overlay.visible && cardScroller.interactive
                function onActiveFocusItemChanged() {
                    const focus = overlay.Window.activeFocusItem;
                    if (!focus || !cardScroller.within(focus, content)) return;
                    // A row of the list: the list box, which scrolls its rows itself.
                    cardScroller.reveal(cardScroller.within(focus, list) ? list : focus);
                }
            }

            ColumnLayout {
                id: content
                // Clear of the scroll bar while it shows.
                width: cardScroller.width - (cardScroller.interactive ? 12 : 0)
                height: cardScroller.contentHeight
                spacing: 12

                CardTitle {
                    Layout.fillWidth: true
                    text: "Add multiple folders"
                }

                // The root.
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    AppText {
                        Layout.alignment: Qt.AlignVCenter
                        Layout.rightMargin: 10
                        variant: "label"
                        text: "ROOT"
                    }
                    AppText {
                        id: rootText
                        objectName: "FolderPickerRoot"
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignVCenter
                        readonly property string path: overlay.picker ? overlay.picker.rootPath : ""
                        text: PathTrim.elide(path, font, width)
                        HoverHandler { id: rootHover }
                        Tip { text: rootText.path; visible: rootHover.hovered && rootText.path !== "" }
                    }
                    AppButton {
                        objectName: "ChooseRootButton"
                        Layout.leftMargin: 8
                        text: "Choose root…"
                        onClicked: overlay.chooseRoot()
                    }
                }

                // The filter.
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    AppTextField {
                        objectName: "FolderPickerFilter"
                        Layout.fillWidth: true
                        Layout.minimumHeight: 30
                        placeholderText: "Filter, e.g. M31  or  2026-09"
                        text: overlay.picker ? overlay.picker.filter : ""
                        onTextEdited: if (overlay.picker) overlay.picker.filter = text
                    }
                    CommandButton {
                        objectName: "TickShownButton"
                        Layout.leftMargin: 8
                        text: "Tick shown"
                        command: overlay.picker ? overlay.picker.selectShownCommand : null
                        argument: "all"
                    }
                    CommandButton {
                        objectName: "ClearShownButton"
                        Layout.leftMargin: 6
                        text: "Clear shown"
                        command: overlay.picker ? overlay.picker.selectShownCommand : null
                        argument: "none"
                    }
                }

                // The list, with the message over it.
                Rectangle {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    // A few rows at the least.
                    Layout.minimumHeight: 90
                    color: "transparent"
                    border.color: "#1B212B"
                    border.width: 1
                    radius: 6

                    ListView {
                        id: list
                        objectName: "FolderPickerList"
                        anchors.fill: parent
                        anchors.margins: 1
                        clip: true
                        boundsBehavior: Flickable.StopAtBounds
                        keyNavigationEnabled: false
                        highlightFollowsCurrentItem: false
                        currentIndex: -1
                        T.ScrollBar.vertical: GridScrollBar {}

                        // The last focus move was the keyboard's: the focused row
                        // shows its outline.
                        property bool keyboardFocus: false

                        model: DataGridModel {
                            id: selection
                            source: overlay.picker ? overlay.picker.folders : null
                            liveSort: false
                            Component.onCompleted: setColumns([{ "role": "relativePath" }])
                            onCurrentRowChanged: list.currentIndex = currentRow
                        }

                        // Shown row `row` as the keyboard's place: scrolled to and
                        // focused so that the focus outline shows.
                        function focusRow(row) {
                            if (row < 0) return;
                            keyboardFocus = true;
                            positionViewAtIndex(row, ListView.Contain);
                            const item = itemAtIndex(row);
                            if (item) item.forceActiveFocus(Qt.TabFocusReason);
                        }

                        // The list's own setter (the view's code selects the first
                        // row this way) selects the row it names.
                        onCurrentIndexChanged: {
                            if (currentIndex >= 0 && currentIndex !== selection.currentRow)
                                selection.clickRow(currentIndex, 0);
                        }

                        Keys.onPressed: function (event) {
                            const page = Math.max(1, Math.floor(list.height / 30) - 1);
                            let step = 0;
                            if (event.key === Qt.Key_Up) step = -1;
                            else if (event.key === Qt.Key_Down) step = 1;
                            else if (event.key === Qt.Key_PageUp) step = -page;
                            else if (event.key === Qt.Key_PageDown) step = page;
                            else if (event.key === Qt.Key_Home) step = -list.count;
                            else if (event.key === Qt.Key_End) step = list.count;
                            else return;
                            selection.stepCurrent(step, event.modifiers);
                            list.focusRow(selection.currentRow);
                            event.accepted = true;
                        }

                        delegate: Item {
                            id: row

                            required property int index
                            required property FolderChoice rowObject
                            required property bool rowSelected

                            width: ListView.view.width
                            implicitHeight: rowLayout.implicitHeight + 2

                            Rectangle {
                                anchors.fill: parent
                                anchors.topMargin: 1
                                anchors.bottomMargin: 1
                                radius: 6
                                color: row.rowSelected ? "#262B3A" : rowHover.hovered ? "#1B212B" : "transparent"
                                // The focus outline, after a keyboard move only.
                                border.width: row.activeFocus && list.keyboardFocus ? Theme.focusOutlineWidth : 0
                                border.color: Theme.focusOutline
                            }
                            HoverHandler { id: rowHover }

                            // A press on the row (not on its check box) selects:
                            // plain, with Shift, with the platform's command key.
                            MouseArea {
                                anchors.fill: parent
                                onPressed: function (mouse) {
                                    selection.clickRow(row.index, mouse.modifiers);
                                    list.keyboardFocus = false;
                                    list.forceActiveFocus(Qt.MouseFocusReason);
                                }
                            }

                            RowLayout {
                                id: rowLayout
                                anchors.fill: parent
                                anchors.leftMargin: 8
                                anchors.rightMargin: 8
                                spacing: 0
                                AppCheckBox {
                                    objectName: "FolderTick"
                                    Layout.alignment: Qt.AlignVCenter
                                    Layout.minimumHeight: 0
                                    checked: row.rowObject !== null && row.rowObject.isChecked
                                    accessibleName: row.rowObject ? row.rowObject.relativePath : ""
                                    onToggled: {
                                        if (row.rowObject) row.rowObject.isChecked = checked;
                                        checked = Qt.binding(function () { return row.rowObject !== null && row.rowObject.isChecked; });
                                    }
                                }
                                AppText {
                                    Layout.fillWidth: true
                                    Layout.alignment: Qt.AlignVCenter
                                    text: row.rowObject ? row.rowObject.relativePath : ""
                                    elide: Text.ElideRight
                                    HoverHandler { id: pathHover }
                                    Tip { text: row.rowObject ? row.rowObject.fullPath : ""; visible: pathHover.hovered }
                                }
                                AppText {
                                    Layout.alignment: Qt.AlignVCenter
                                    Layout.leftMargin: 12
                                    Layout.rightMargin: 4
                                    variant: "muted"
                                    text: row.rowObject ? row.rowObject.frameLabel : ""
                                }
                            }
                        }
                    }

                    AppText {
                        objectName: "FolderPickerMessage"
                        anchors.fill: parent
                        anchors.margins: 20
                        variant: "muted"
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        text: overlay.picker ? overlay.picker.message : ""
                        visible: text !== ""
                    }
                }

                // The footer.
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignVCenter
                        spacing: 0
                        AppText {
                            objectName: "FolderPickerSummary"
                            Layout.fillWidth: true
                            variant: "muted"
                            text: overlay.picker ? overlay.picker.selectionSummary : ""
                        }
                        AppText {
                            Layout.fillWidth: true
                            variant: "muted"
                            wrapMode: Text.Wrap
                            text: "↑/↓ move · Shift extends · Space ticks · Enter adds · Esc closes"
                        }
                    }
                    CommandButton {
                        objectName: "CancelFolderPickerButton"
                        text: "Cancel"
                        command: overlay.picker ? overlay.picker.cancelCommand : null
                    }
                    AppButton {
                        objectName: "AddFoldersButton"
                        Layout.leftMargin: 8
                        variant: "accent"
                        text: "Add folders"
                        enabled: overlay.picker !== null && overlay.picker.hasSelection
                        onClicked: overlay.picker.acceptCommand.execute()
                    }
                }
            }
        }
    }
}
