import QtQuick
import Corvane.Views

// One item of the bulk-apply card: a record choice, the button that applies
// the chosen record, and any further buttons (its children). Items sit 8
// apart in the card's Flow, whose one spacing (6) is the lines', so each
// carries the other 2 on its right.
Item {
    id: bulk

    // The choice: its object name, placeholder, records and chosen record;
    // `chosen` when the user picks one.
    property alias choiceName: choice.objectName
    property alias placeholder: choice.placeholder
    property alias records: choice.records
    property alias record: choice.record
    signal chosen(var record)

    // The apply button: its object name, text, command and tip.
    property alias applyName: applyButton.objectName
    property alias applyText: applyButton.text
    property alias command: applyButton.command
    property alias tip: applyButton.tip

    default property alias buttons: row.data

    implicitWidth: row.implicitWidth + 2
    implicitHeight: row.implicitHeight

    Row {
        id: row
        spacing: 4
        RecordChoice {
            id: choice
            anchors.verticalCenter: parent.verticalCenter
            width: 200
            height: Math.max(28, implicitHeight)
            onChosen: function (record) { bulk.chosen(record); }
        }
        CommandButton {
            id: applyButton
        }
    }
}
