import QtQuick
import QtQuick.Templates as T

// The drop-down list of the interface-scale choice: each scale step as a
// whole percentage; a click reports the chosen index.
ListView {
    id: list

    signal chosen(int index)

    clip: true
    implicitWidth: 84
    delegate: T.ItemDelegate {
        id: option
        required property real modelData
        required property int index
        width: ListView.view ? ListView.view.width : implicitWidth
        implicitHeight: 24
        leftPadding: 8
        text: Math.round(option.modelData * 100) + " %"
        hoverEnabled: true
        contentItem: Text {
            text: option.text
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Theme.textPrimary
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: 4
            color: option.hovered || option.ListView.isCurrentItem ? "#262B3A" : "transparent"
        }
        onClicked: (option.ListView.view as ScaleList).chosen(option.index)
        FocusOutline {
            shown: option.visualFocus
            controlRadius: 4
        }
    }
}
