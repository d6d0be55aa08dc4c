import QtQuick
import Corvane.Views
import QtQuick.Layouts
import QtQuick.Templates as T

// The Upload surface: the heading with the tab's headline, the account card
// (sign-in state, sign-in and sign-out, the manual sign-in by pasted link or
// API token), the labels line, the bulk-apply card, the Upload table
// (BatchGrid) and the action bar. Everything comes from the main view model,
// its account (`Publish`) and Upload tab (`Batch`), and inside the table
// from the rows; the table's selection goes to `batchSelectionChanged`.
//
// The table does not re-sort while values change: a target being typed keeps
// its row (and its cell) in place, so every keystroke lands in that row; a
// header click sorts the rows as they are then.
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
            Panel {
                objectName: "AccountCard"
                Layout.fillWidth: true
                Layout.bottomMargin: 10
                leftPadding: 12
                rightPadding: 12
                topPadding: 10
                bottomPadding: 10

                ColumnLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    spacing: 8

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        AppText {
                            objectName: "accountStatus"
                            Layout.fillWidth: true
                            Layout.alignment: Qt.AlignVCenter
                            wrapMode: Text.Wrap
                            text: surface.publish ? surface.publish.accountStatus : ""
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                        CommandButton {
                            objectName: "signInButton"
                            variant: "accent"
                            Layout.leftMargin: 8
                            Layout.minimumWidth: 96
                            text: surface.publish ? surface.publish.signInButtonText : ""
                            visible: surface.publish !== null && surface.publish.canSignIn
                            command: surface.publish ? surface.publish.signInCommand : null
                        }
                        CommandButton {
                            objectName: "signOutButton"
                            Layout.leftMargin: 8
                            text: "Sign out"
                            visible: surface.publish !== null && surface.publish.canSignOut
                            command: surface.publish ? surface.publish.signOutCommand : null
                        }
                    }

                    CommandButton {
                        objectName: "troubleButton"
                        variant: "link"
                        Layout.alignment: Qt.AlignLeft
                        text: "Trouble signing in?"
                        visible: surface.publish !== null && !surface.publish.isSignedIn
                        command: surface.publish ? surface.publish.toggleManualSignInCommand : null
                        tip: "Finish a sign-in by hand - paste the link from your browser, or use an API token"
                    }

                    // The manual sign-in panel.
                    ColumnLayout {
                        objectName: "manualSignIn"
                        Layout.fillWidth: true
                        spacing: 8
                        visible: surface.publish !== null && surface.publish.isManualSignInVisible

                        AppText {
                            Layout.fillWidth: true
                            variant: "muted"
                            wrapMode: Text.Wrap
                            text: "Only needed if the browser cannot hand the sign-in back to this app."
                        }
                        ColumnLayout {
                            objectName: "signInAddress"
                            Layout.fillWidth: true
                            spacing: 3
                            visible: surface.publish !== null && surface.publish.signInUrl !== ""
                            AppText {
                                variant: "muted"
                                text: "If no browser opened, visit this address:"
                            }
                            TextEdit {
                                objectName: "signInUrl"
                                Layout.fillWidth: true
                                readOnly: true
                                selectByMouse: true
                                textFormat: TextEdit.PlainText
                                wrapMode: TextEdit.WrapAnywhere
                                font.family: Theme.fontFamily
                                font.pixelSize: 11
                                color: "#8FA6BF"
                                selectionColor: Theme.accent
                                selectedTextColor: "#FFFFFF"
                                text: surface.publish ? surface.publish.signInUrl : ""
                            }
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 0
                            AppTextField {
                                objectName: "callbackUrlBox"
                                Layout.fillWidth: true
                                Layout.minimumHeight: 30
                                placeholderText: "Paste the corvane://auth?token=… link from the browser"
                                text: surface.publish ? surface.publish.callbackUrl : ""
                                onTextEdited: if (surface.publish) surface.publish.callbackUrl = text
                            }
                            CommandButton {
                                objectName: "completeSignInButton"
                                Layout.leftMargin: 8
                                Layout.minimumWidth: 130
                                text: "Complete sign-in"
                                command: surface.publish ? surface.publish.completeSignInCommand : null
                            }
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 0
                            TokenBox {
                                objectName: "tokenBox"
                                Layout.fillWidth: true
                                Layout.minimumHeight: 30
                                placeholderText: "Or paste an API token"
                                token: surface.publish ? surface.publish.apiTokenInput : ""
                                onTokenEdited: function (token) { if (surface.publish) surface.publish.apiTokenInput = token; }
                            }
                            CommandButton {
                                objectName: "useTokenButton"
                                Layout.leftMargin: 8
                                Layout.minimumWidth: 96
                                text: "Use token"
                                command: surface.publish ? surface.publish.useTokenCommand : null
                            }
                        }
                    }
                }
            }

            // --- Row 2: labels line ----------------------------------------------
            RowLayout {
                Layout.fillWidth: true
                Layout.minimumWidth: 0
                Layout.bottomMargin: 8
                spacing: 0
                AppText {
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
            Panel {
                objectName: "BulkCard"
                Layout.fillWidth: true
                clip: true
                Layout.bottomMargin: 8
                leftPadding: 10
                rightPadding: 10
                topPadding: 6
                bottomPadding: 6

                ColumnLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    spacing: 4

                    AppText {
                        objectName: "bulkHint"
                        Layout.fillWidth: true
                        variant: "muted"
                        wrapMode: Text.Wrap
                        text: surface.viewModel ? surface.viewModel.bulkHint : ""
                    }
                    // Items 8 apart, lines 6 apart: a Flow has one spacing (the
                    // lines'), so each item carries the other 2 on its right.
                    Flow {
                        id: bulkItems
                        objectName: "bulkItems"
                        Layout.fillWidth: true
                        spacing: 6

                        Item {
                            implicitWidth: mergeButton.implicitWidth + 2
                            implicitHeight: mergeButton.implicitHeight
                            CommandButton {
                                id: mergeButton
                                objectName: "mergeButton"
                                text: "Merge"
                                command: surface.batch ? surface.batch.mergeSelectedCommand : null
                                tip: "Combine the selected rows into one: all their frames under the first row's target"
                            }
                        }
                        Item {
                            implicitWidth: locationItem.implicitWidth + 2
                            implicitHeight: locationItem.implicitHeight
                            Row {
                                id: locationItem
                                spacing: 4
                                RecordChoice {
                                    objectName: "bulkLocation"
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: 200
                                    height: Math.max(28, implicitHeight)
                                    placeholder: "Location…"
                                    records: surface.batch ? surface.batch.locationChoices : null
                                    record: surface.batch ? surface.batch.bulkLocation : undefined
                                    onChosen: function (record) { if (surface.batch) surface.batch.bulkLocation = record; }
                                }
                                CommandButton {
                                    objectName: "applyLocationButton"
                                    text: surface.viewModel ? surface.viewModel.applyLocationText : ""
                                    command: surface.viewModel ? surface.viewModel.applyLocationCommand : null
                                    tip: "Set this location on the selected rows - or, with none selected, on every row that has no location yet"
                                }
                                CommandButton {
                                    objectName: "newLocationButton"
                                    text: "New…"
                                    command: surface.batch ? surface.batch.newLocationForSelectionCommand : null
                                    tip: "Create a location in Corvane (and assign it to the selected rows)"
                                }
                            }
                        }
                        Item {
                            implicitWidth: equipmentItem.implicitWidth + 2
                            implicitHeight: equipmentItem.implicitHeight
                            Row {
                                id: equipmentItem
                                spacing: 4
                                RecordChoice {
                                    objectName: "bulkEquipment"
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: 200
                                    height: Math.max(28, implicitHeight)
                                    placeholder: "Equipment…"
                                    records: surface.batch ? surface.batch.equipmentChoices : null
                                    record: surface.batch ? surface.batch.bulkEquipment : undefined
                                    onChosen: function (record) { if (surface.batch) surface.batch.bulkEquipment = record; }
                                }
                                CommandButton {
                                    objectName: "applyEquipmentButton"
                                    text: surface.viewModel ? surface.viewModel.applyEquipmentText : ""
                                    command: surface.viewModel ? surface.viewModel.applyEquipmentCommand : null
                                    tip: "Set this equipment on the selected rows - or, with none selected, on every row that has none yet"
                                }
                            }
                        }
                    }
                }
            }

            // --- Row 4: the Upload table -------------------------------------------
            DataGrid {
                id: batchGrid
                objectName: "BatchGrid"
                Layout.fillWidth: true
                Layout.fillHeight: true
                // The header and four rows at the least.
                Layout.minimumHeight: Theme.gridHeaderHeight + 4 * rowHeight + 12
                Layout.preferredHeight: Layout.minimumHeight
                Layout.bottomMargin: 8
                source: surface.batch ? surface.batch.groups : null
                liveSort: false
                dataContext: surface.viewModel
                // Rows of controls 28 high.
                rowHeight: 34
                onSelectionChanged: surface.batchSelectionChanged()

                DataGridColumn {
                    title: "Upload"
                    width: 90
                    cell: Component {
                        Item {
                            id: tickCell
                            property BatchGroupRow rowObject: null
                            AppCheckBox {
                                id: tick
                                objectName: "tick"
                                anchors.centerIn: parent
                                checked: tickCell.rowObject !== null && tickCell.rowObject.isIncluded
                                onToggled: {
                                    if (tickCell.rowObject) tickCell.rowObject.isIncluded = checked;
                                    checked = Qt.binding(function () { return tickCell.rowObject !== null && tickCell.rowObject.isIncluded; });
                                }
                                CellTip { text: "Ticked rows go up with the Upload button"; shown: tick.hovered }
                            }
                        }
                    }
                }
                DataGridColumn {
                    title: "Target"
                    sortRole: "targetLabel"
                    width: 170
                    minimumWidth: 140
                    cell: Component {
                        Item {
                            id: targetCell
                            property BatchGroupRow rowObject: null
                            AppTextField {
                                id: targetBox
                                objectName: "targetBox"
                                anchors.left: parent.left
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                anchors.leftMargin: 2
                                anchors.rightMargin: 4
                                height: 28
                                leftPadding: 6
                                rightPadding: 6
                                topPadding: 3
                                bottomPadding: 3
                                font.pixelSize: Theme.gridFontSize
                                text: targetCell.rowObject ? targetCell.rowObject.targetLabel : ""
                                // Every keystroke goes to the row; the row keeps its place.
                                onTextEdited: if (targetCell.rowObject) targetCell.rowObject.targetLabel = text
                                CellTip {
                                    text: "The target sent to Corvane - edit to correct it; the correction is remembered"
                                    shown: targetBox.hovered
                                }
                            }
                        }
                    }
                }
                DataGridColumn {
                    title: "Project"
                    width: 200
                    minimumWidth: 170
                    cell: Component {
                        Item {
                            id: projectCell
                            property BatchGroupRow rowObject: null
                            property MainViewModel dataContext: null
                            RowLayout {
                                anchors.fill: parent
                                anchors.leftMargin: 2
                                anchors.rightMargin: 4
                                spacing: 0
                                RecordChoice {
                                    id: projectChoice
                                    objectName: "projectChoice"
                                    Layout.fillWidth: true
                                    Layout.alignment: Qt.AlignVCenter
                                        placeholder: "sign in to see projects"
                                    records: projectCell.dataContext ? projectCell.dataContext.batch.projectChoices : null
                                    record: projectCell.rowObject ? projectCell.rowObject.selectedProject : undefined
                                    onChosen: function (record) { if (projectCell.rowObject) projectCell.rowObject.selectedProject = record; }
                                    CellTip {
                                        text: "The Corvane project these frames are filed into. Picking one sends its name as the target."
                                        shown: projectChoice.hovered && !projectChoice.popup.visible
                                    }
                                }
                                AppButton {
                                    id: confirmProjectButton
                                    objectName: "confirmProjectButton"
                                    variant: "accent"
                                    Layout.leftMargin: 4
                                    Layout.alignment: Qt.AlignVCenter
                                    leftPadding: 8
                                    rightPadding: 8
                                    topPadding: 2
                                    bottomPadding: 2
                                    text: "✓"
                                    visible: projectCell.rowObject !== null && projectCell.rowObject.projectNeedsConfirm
                                    enabled: projectCell.rowObject !== null && projectCell.rowObject.confirmProjectCommand.canExecute
                                    onClicked: projectCell.rowObject.confirmProjectCommand.execute()
                                    CellTip {
                                        text: "Yes, file these frames into this project (remembered for future scans)"
                                        shown: confirmProjectButton.hovered
                                    }
                                }
                            }
                        }
                    }
                }
                DataGridColumn { title: "Frames"; role: "frameCount"; sortRole: "frameCount"; width: 84; minimumWidth: 76 }
                DataGridColumn { title: "Gear"; role: "gearLabel"; sortRole: "gearLabel"; width: 200; minimumWidth: 150 }
                DataGridColumn {
                    title: "Location"
                    width: 200
                    minimumWidth: 170
                    cell: Component {
                        Item {
                            id: locationCell
                            property BatchGroupRow rowObject: null
                            property MainViewModel dataContext: null
                            RecordChoice {
                                objectName: "locationChoice"
                                anchors.left: parent.left
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                anchors.leftMargin: 2
                                anchors.rightMargin: 4
                                placeholder: "Choose…"
                                records: locationCell.dataContext ? locationCell.dataContext.batch.locationChoices : null
                                record: locationCell.rowObject ? locationCell.rowObject.selectedLocation : undefined
                                onChosen: function (record) { if (locationCell.rowObject) locationCell.rowObject.selectedLocation = record; }
                            }
                        }
                    }
                }
                DataGridColumn {
                    title: "Equipment"
                    width: 200
                    minimumWidth: 170
                    cell: Component {
                        Item {
                            id: equipmentCell
                            property BatchGroupRow rowObject: null
                            property MainViewModel dataContext: null
                            RecordChoice {
                                objectName: "equipmentChoice"
                                anchors.left: parent.left
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                anchors.leftMargin: 2
                                anchors.rightMargin: 4
                                placeholder: "Choose…"
                                records: equipmentCell.dataContext ? equipmentCell.dataContext.batch.equipmentChoices : null
                                record: equipmentCell.rowObject ? equipmentCell.rowObject.selectedEquipment : undefined
                                onChosen: function (record) { if (equipmentCell.rowObject) equipmentCell.rowObject.selectedEquipment = record; }
                            }
                        }
                    }
                }
                DataGridColumn {
                    title: "Status"
                    width: 160
                    minimumWidth: 160
                    fill: true
                    cell: Component {
                        Item {
                            id: statusCell
                            property BatchGroupRow rowObject: null
                            // The Upload table's data context: the main view model.
                            property MainViewModel dataContext: null
                            readonly property BatchViewModel batch: dataContext ? dataContext.batch : null
                            readonly property bool signedIn: dataContext !== null && dataContext.publish.isSignedIn
                            RowLayout {
                                anchors.fill: parent
                                spacing: 0
                                AppButton {
                                    id: createButton
                                    objectName: "createButton"
                                    Layout.leftMargin: 2
                                    Layout.rightMargin: 6
                                    Layout.alignment: Qt.AlignVCenter
                                    leftPadding: 10
                                    rightPadding: 10
                                    topPadding: 3
                                    bottomPadding: 3
                                    font.pixelSize: Theme.gridFontSize
                                    text: "Create…"
                                    visible: statusCell.rowObject !== null && statusCell.rowObject.canCreate && statusCell.signedIn
                                    enabled: statusCell.batch !== null && statusCell.batch.createRecordsCommand.canExecute
                                    onClicked: statusCell.batch.createRecordsCommand.execute(statusCell.rowObject)
                                    CellTip {
                                        text: "Create the missing location (you can name it and enter coordinates) and/or equipment in Corvane"
                                        shown: createButton.hovered
                                    }
                                }
                                AppText {
                                    id: statusText
                                    objectName: "statusText"
                                    Layout.fillWidth: true
                                    Layout.alignment: Qt.AlignVCenter
                                    Layout.leftMargin: 4
                                    Layout.rightMargin: 6
                                    variant: statusCell.rowObject !== null && statusCell.rowObject.isReady ? "muted" : ""
                                    text: statusCell.rowObject ? statusCell.rowObject.displayStatus : ""
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                    elide: Text.ElideRight
                                    HoverHandler { id: statusHover }
                                    CellTip { text: statusText.text; shown: statusHover.hovered }
                                }
                            }
                        }
                    }
                }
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
