import QtQuick
import Corvane.Views
import QtQuick.Layouts
import QtQuick.Templates as T

// The Upload surface: the heading with the tab's headline, the account card
// (AccountCard), the labels line, the bulk-apply card (BulkCard), the Upload
// table (UploadTable, named BatchGrid) and the action bar. Everything comes
// from the main view model, its account (`Publish`) and Upload tab
// (`Batch`), and inside the table from the rows; the table's selection goes
// to `batchSelectionChanged`.
Item {
    id: surface

    property MainViewModel viewModel: null
    // A window too narrow for a row's controls cuts the row at the surface's
    // edge; no row widens the surface under the guide panel.
    clip: true
    readonly property BatchViewModel batch: viewModel ? viewModel.batch : null
    readonly property PublishViewModel publish: viewModel ? viewModel.publish : null
    readonly property bool signedIn: publish !== null && publish.isSignedIn
    readonly property DataGrid batchGrid: batchGrid

    // The Upload table's selection changed.
    signal batchSelectionChanged()

    // A window too low for everything (a large interface scale on a small
    // screen) keeps the header and a few rows of the table in view and
    // scrolls the part above the action bar, which stays in place.
    Flickable {
        id: scroller
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: actionBar.top
        contentWidth: width
        contentHeight: page.height + 10
        interactive: contentHeight > height + 0.5
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        flickableDirection: Flickable.VerticalFlick
        T.ScrollBar.vertical: GridScrollBar {}

        // Whatever takes the focus in the page scrolls into view (by Tab or
        // the program alike); one taller than the view shows its top.
        function reveal(item: Item) {
            if (item === null || !interactive)
                return;
            let inside = false;
            for (let up = item; up !== null && !inside; up = up.parent)
                inside = up === page;
            if (!inside)
                return;
            const box = item.mapToItem(page, 0, 0, item.width, item.height);
            const top = page.y + box.y - 4;
            const bottom = page.y + box.y + box.height + 4;
            let y = contentY;
            if (bottom - top > height || top < y)
                y = top;
            else if (bottom > y + height)
                y = bottom - height;
            contentY = Math.max(0, Math.min(y, contentHeight - height));
        }
        Connections {
            target: surface.Window.window
            function onActiveFocusItemChanged() { scroller.reveal(surface.Window.activeFocusItem); }
        }

        ColumnLayout {
            id: page
            x: 14
            y: 10
            width: scroller.width - 28
            height: Math.max(scroller.height - 10, implicitHeight)
            spacing: 0

            // --- Row 0: heading ------------------------------------------------
            ColumnLayout {
                Layout.fillWidth: true
                Layout.minimumWidth: 0
                Layout.bottomMargin: 10
                spacing: 1
                AppText {
                    text: "Upload to Corvane"
                    font.pointSize: 15 / unitsPerPoint
                    font.weight: Font.DemiBold
                }
                AppText {
                    objectName: "batchStatus"
                    Layout.fillWidth: true
                    variant: "muted"
                    wrapMode: Text.Wrap
                    text: surface.batch ? surface.batch.status : ""
                }
            }

            // --- Row 1: account card ---------------------------------------------
            AccountCard {
                objectName: "AccountCard"
                Layout.fillWidth: true
                Layout.bottomMargin: 10
                publish: surface.publish
            }

            // --- Row 2: labels line ----------------------------------------------
            RowLayout {
                Layout.fillWidth: true
                Layout.minimumWidth: 0
                Layout.bottomMargin: 8
                spacing: 0
                AppText {
                    id: labelsCaption
                    Layout.alignment: Qt.AlignVCenter
                    Layout.rightMargin: 10
                    variant: "muted"
                    text: "Tags for every upload"
                }
                AppTextField {
                    id: labelsBox
                    objectName: "labelsBox"
                    Layout.fillWidth: true
                    Layout.minimumHeight: 30
                    Layout.minimumWidth: 240
                    Layout.maximumWidth: 420
                    accessibleName: labelsCaption.text
                    placeholderText: "e.g. remote, narrowband (comma-separated)"
                    text: surface.publish ? surface.publish.labels : ""
                    onTextEdited: if (surface.publish) surface.publish.labels = text
                    Tip {
                        text: "Labels added to every session uploaded to Corvane, to find them there later"
                        visible: labelsBox.hovered
                    }
                }
                Item { Layout.fillWidth: true }
            }

            // --- Row 3: bulk-apply card ------------------------------------------
            BulkCard {
                objectName: "BulkCard"
                Layout.fillWidth: true
                Layout.bottomMargin: 8
                viewModel: surface.viewModel
            }

            // --- Row 4: the Upload table -------------------------------------------
            UploadTable {
                id: batchGrid
                objectName: "BatchGrid"
                Layout.fillWidth: true
                Layout.fillHeight: true
                // The header and four rows at the least.
                Layout.minimumHeight: Theme.gridHeaderHeight + 4 * rowHeight + 12
                Layout.preferredHeight: Layout.minimumHeight
                Layout.bottomMargin: 8
                source: surface.batch ? surface.batch.groups : null
                dataContext: surface.viewModel
                // A row control gone or off (a created record's "Create…"):
                // the table, at its current row.
                property Item focusAfter: batchGrid
                onSelectionChanged: surface.batchSelectionChanged()
            }
        }
    }

    // --- Row 5: action bar ---------------------------------------------------
    // The buttons in one line with the upload status and the summary beside
    // them while the surface has room for all three; a narrower surface (a
    // small window beside the guide) puts the status and the summary on a
    // line of their own, and the buttons wrap rather than cut their texts.
    ColumnLayout {
        id: actionBar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.bottomMargin: 10
        objectName: "ActionBar"
        spacing: 6

        // The status's least width beside the buttons.
        readonly property real statusRoom: 100
        readonly property bool stacked: width < buttons.lineWidth + 12 + statusRoom + batchSummary.implicitWidth

        RowLayout {
            id: firstLine
            Layout.fillWidth: true
            spacing: 0

            Flow {
                id: buttons
                objectName: "ActionButtons"
                Layout.alignment: Qt.AlignVCenter
                Layout.fillWidth: actionBar.stacked
                Layout.preferredWidth: actionBar.stacked ? actionBar.width : lineWidth
                spacing: 6
                // The width of every shown button in one line.
                readonly property real lineWidth: {
                    let sum = 0;
                    let shown = 0;
                    for (let i = 0; i < children.length; ++i) {
                        if (!children[i].visible) continue;
                        sum += children[i].implicitWidth;
                        ++shown;
                    }
                    return sum + Math.max(0, shown - 1) * spacing;
                }

                Row {
                    spacing: 8
                    // 8 to "Tick all" as between these two.
                    rightPadding: 2
                    CommandButton {
                        objectName: "uploadButton"
                        variant: "accent"
                        width: Math.max(180, implicitWidth)
                        text: surface.batch ? surface.batch.uploadButtonText : ""
                        command: surface.batch ? surface.batch.uploadReadyCommand : null
                        // Off while the upload runs: the table, whose rows tell how it goes.
                        property Item focusAfter: batchGrid
                    }
                    CommandButton {
                        objectName: "confirmAllButton"
                        text: surface.batch ? surface.batch.confirmProjectsText : ""
                        visible: surface.batch !== null && surface.batch.hasProjectsToConfirm
                        command: surface.batch ? surface.batch.confirmAllProjectsCommand : null
                        tip: "Accept every project matched by sky position (the ✓ on each row); remembered for future scans"
                    }
                }
                CommandButton {
                    objectName: "tickAllButton"
                    text: "Tick all"
                    command: surface.batch ? surface.batch.includeAllCommand : null
                    tip: "Tick every row for upload"
                }
                CommandButton {
                    objectName: "untickAllButton"
                    text: "Untick all"
                    command: surface.batch ? surface.batch.includeNoneCommand : null
                    tip: "Untick every row, then tick just the ones to upload"
                }
                CommandButton {
                    objectName: "previewButton"
                    text: "What gets sent…"
                    command: surface.viewModel ? surface.viewModel.previewUploadCommand : null
                    tip: "See exactly what uploading the selected row (or the first ready one) sends to Corvane"
                }
                CommandButton {
                    objectName: "regroupButton"
                    text: "Regroup"
                    command: surface.batch ? surface.batch.rescanCommand : null
                    tip: "Rebuild the groups from the scanned frames and match them to your locations and equipment again - your picks and merges are kept"
                }
            }
            // The status and the summary: on the buttons' line, or on the
            // line below them.
            RowLayout {
                id: statusLine
                parent: actionBar.stacked ? secondLine : firstLine
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                Layout.leftMargin: actionBar.stacked ? 0 : 12
                spacing: 0
                AppText {
                    id: uploadStatus
                    objectName: "uploadStatus"
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                    // When the buttons leave the column no room, the text stays in its
                    // column instead of running over the summary beside it.
                    clip: true
                    wrapMode: Text.Wrap
                    color: "#C9D3DD"
                    text: surface.batch ? surface.batch.uploadStatus : ""
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                AppText {
                    id: batchSummary
                    objectName: "batchSummary"
                    Layout.alignment: Qt.AlignVCenter
                    Layout.leftMargin: actionBar.stacked ? 12 : 0
                    variant: "muted"
                    text: surface.batch ? surface.batch.summary : ""
                }
            }
        }
        RowLayout {
            id: secondLine
            Layout.fillWidth: true
            visible: actionBar.stacked
            spacing: 0
        }
    }
}
