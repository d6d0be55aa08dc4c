import QtQuick
import QtQuick.Layouts
import Corvane.Views

// The Upload table: one row per upload group, with its tick, target, project
// (and the ✓ that confirms a matched one), frames, gear, location, equipment
// and status (with Create… for missing records). Each cell binds its row; the
// data context is the main view model.
DataGrid {
    // No re-sorting while values change: a target being typed keeps its row
    // (and its cell) in place, so every keystroke lands in that row; a
    // header click sorts the rows as they are then.
    liveSort: false
    // Rows of controls 28 high.
    rowHeight: 34
    rowControls: true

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
                    accessibleName: tickCell.rowObject ? "Upload " + tickCell.rowObject.targetLabel : ""
                    tip: "Ticked rows go up with the Upload button"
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
                    Accessible.name: targetCell.rowObject ? "Target for " + targetCell.rowObject.targetLabel : ""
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
                        accessibleName: projectCell.rowObject ? "Project for " + projectCell.rowObject.targetLabel : ""
                        tip: "The Corvane project these frames are filed into. Picking one sends its name as the target."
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
                        accessibleName: projectCell.rowObject ? "Confirm the project for " + projectCell.rowObject.targetLabel : ""
                        tip: "Yes, file these frames into this project (remembered for future scans)"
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
                    accessibleName: locationCell.rowObject ? "Location for " + locationCell.rowObject.targetLabel : ""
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
                    accessibleName: equipmentCell.rowObject ? "Equipment for " + equipmentCell.rowObject.targetLabel : ""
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
                        accessibleName: statusCell.rowObject ? "Create… for " + statusCell.rowObject.targetLabel : ""
                        tip: "Create the missing location (you can name it and enter coordinates) and/or equipment in Corvane"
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
