import QtQuick
import QtQuick.Layouts
import Corvane.Views

// The Upload surface's bulk-apply card: the hint, Merge, and a location and
// an equipment applied to the selected rows (or to every row still without
// one). Its commands are the main view model's and the Upload tab's
// (`Batch`).
Panel {
    id: card

    property MainViewModel viewModel: null
    readonly property BatchViewModel batch: viewModel ? viewModel.batch : null

    clip: true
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
            text: card.viewModel ? card.viewModel.bulkHint : ""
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
                    command: card.batch ? card.batch.mergeSelectedCommand : null
                    tip: "Combine the selected rows into one: all their frames under the first row's target"
                }
            }
            BulkChoice {
                choiceName: "bulkLocation"
                placeholder: "Location…"
                records: card.batch ? card.batch.locationChoices : null
                record: card.batch ? card.batch.bulkLocation : undefined
                onChosen: function (record) { if (card.batch) card.batch.bulkLocation = record; }
                applyName: "applyLocationButton"
                applyText: card.viewModel ? card.viewModel.applyLocationText : ""
                command: card.viewModel ? card.viewModel.applyLocationCommand : null
                tip: "Set this location on the selected rows - or, with none selected, on every row that has no location yet"
                CommandButton {
                    objectName: "newLocationButton"
                    text: "New…"
                    command: card.batch ? card.batch.newLocationForSelectionCommand : null
                    tip: "Create a location in Corvane (and assign it to the selected rows)"
                }
            }
            BulkChoice {
                choiceName: "bulkEquipment"
                placeholder: "Equipment…"
                records: card.batch ? card.batch.equipmentChoices : null
                record: card.batch ? card.batch.bulkEquipment : undefined
                onChosen: function (record) { if (card.batch) card.batch.bulkEquipment = record; }
                applyName: "applyEquipmentButton"
                applyText: card.viewModel ? card.viewModel.applyEquipmentText : ""
                command: card.viewModel ? card.viewModel.applyEquipmentCommand : null
                tip: "Set this equipment on the selected rows - or, with none selected, on every row that has none yet"
            }
        }
    }
}
