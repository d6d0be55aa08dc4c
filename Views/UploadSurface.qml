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
                onSelectionChanged: surface.batchSelectionChanged()
            }
        }
    }

    // --- Row 5: action bar ---------------------------------------------------
    RowLayout {
        id: actionBar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.bottomMargin: 10
        objectName: "ActionBar"
        spacing: 0

        Row {
            Layout.alignment: Qt.AlignVCenter
            spacing: 8
            CommandButton {
                objectName: "uploadButton"
                variant: "accent"
                width: Math.max(180, implicitWidth)
                text: surface.batch ? surface.batch.uploadButtonText : ""
                command: surface.batch ? surface.batch.uploadReadyCommand : null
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
            Layout.leftMargin: 8
            Layout.alignment: Qt.AlignVCenter
            text: "Tick all"
            command: surface.batch ? surface.batch.includeAllCommand : null
            tip: "Tick every row for upload"
        }
        CommandButton {
            objectName: "untickAllButton"
            Layout.leftMargin: 6
            Layout.alignment: Qt.AlignVCenter
            text: "Untick all"
            command: surface.batch ? surface.batch.includeNoneCommand : null
            tip: "Untick every row, then tick just the ones to upload"
        }
        CommandButton {
            objectName: "previewButton"
            Layout.leftMargin: 6
            Layout.alignment: Qt.AlignVCenter
            text: "What gets sent…"
            command: surface.viewModel ? surface.viewModel.previewUploadCommand : null
            tip: "See exactly what uploading the selected row (or the first ready one) sends to Corvane"
        }
        CommandButton {
            objectName: "regroupButton"
            Layout.leftMargin: 6
            Layout.alignment: Qt.AlignVCenter
            text: "Regroup"
            command: surface.batch ? surface.batch.rescanCommand : null
            tip: "Rebuild the groups from the scanned frames and match them to your locations and equipment again - your picks and merges are kept"
        }
        AppText {
            objectName: "uploadStatus"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            Layout.leftMargin: 12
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
            objectName: "batchSummary"
            Layout.alignment: Qt.AlignVCenter
            variant: "muted"
            text: surface.batch ? surface.batch.summary : ""
        }
    }
}
