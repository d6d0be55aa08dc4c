import QtQuick
import Corvane.Views
import QtQuick.Layouts

// One step of the getting-started guide: its marker (a green tick when done,
// its number in the accent ring when current, a grey number still to do),
// its title, and unless still to do its detail line and, on the current step,
// its action button.
Rectangle {
    id: item

    required property GuideStep modelData
    readonly property GuideStep step: modelData

    objectName: "guideStep" + step.number
    implicitHeight: grid.implicitHeight + 8 + 8
    radius: 8
    // The `guidestep` look, with `current` on the current step.
    color: step.isCurrent ? "#1A1F2B" : "transparent"

    GridLayout {
        id: grid
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        anchors.topMargin: 8
        anchors.bottomMargin: 8
        columns: 2
        columnSpacing: 0
        rowSpacing: 0

        Item {
            objectName: "marker"
            Layout.preferredWidth: 28
            Layout.alignment: Qt.AlignLeft | Qt.AlignVCenter
            implicitHeight: 20

            Rectangle {
                objectName: "doneMarker"
                width: 20
                height: 20
                radius: 10
                visible: item.step.isDone
                color: "#3FB950"
                Text {
                    anchors.centerIn: parent
                    text: "✓"
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: 11
                    font.weight: Font.Bold
                    color: "#0B0F14"
                }
            }
            Rectangle {
                objectName: "currentMarker"
                width: 20
                height: 20
                radius: 10
                visible: item.step.isCurrent
                color: "#2A2140"
                border.width: 1.5
                border.color: "#7C5CBF"
                Text {
                    anchors.centerIn: parent
                    text: item.step.number
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: 11
                    font.weight: Font.Bold
                    color: Theme.textPrimary
                }
            }
            Rectangle {
                objectName: "todoMarker"
                width: 20
                height: 20
                radius: 10
                visible: item.step.isTodo
                color: "transparent"
                border.width: 1
                border.color: "#3A4452"
                Text {
                    anchors.centerIn: parent
                    text: item.step.number
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: 11
                    color: "#7D8894"
                }
            }
        }

        AppText {
            objectName: "title"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            variant: item.step.isTodo ? "muted" : ""
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
            text: item.step.title
        }

        Item { Layout.preferredWidth: 28; visible: detail.visible }
        ColumnLayout {
            id: detail
            objectName: "detail"
            Layout.fillWidth: true
            Layout.topMargin: 4
            spacing: 4
            visible: !item.step.isTodo

            Text {
                objectName: "detailText"
                Layout.fillWidth: true
                text: item.step.detail
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: 12
                lineHeight: 17
                lineHeightMode: Text.FixedHeight
                color: "#AEB8C4"
            }
            CommandButton {
                objectName: "actionButton"
                variant: "accent"
                Layout.alignment: Qt.AlignLeft
                Layout.topMargin: 4
                Layout.minimumHeight: 28
                leftPadding: 14
                rightPadding: 14
                topPadding: 3
                bottomPadding: 3
                text: item.step.actionText
                // Told apart from the toolbar's buttons of the same caption.
                accessibleName: "%1 (step %2: %3)".arg(item.step.actionText).arg(item.step.number).arg(item.step.title)
                visible: item.step.isCurrent && item.step.hasAction
                command: item.step.command
            }
        }
    }
}
