import QtQuick
import QtQuick.Layouts

// A banner above the surfaces: the info mark, a message and the banner's
// buttons (its children). `wraps`: the message takes further lines instead
// of ending in an ellipsis.
Rectangle {
    id: banner

    property string text: ""
    property bool wraps: false
    default property alias buttons: buttonRow.data

    implicitHeight: layout.implicitHeight + 7 + 7 + 1
    color: "#14202B"

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: "#24384A"
    }

    RowLayout {
        id: layout
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.topMargin: 7
        anchors.bottomMargin: 8
        spacing: 10

        InfoMark {
            Layout.alignment: Qt.AlignVCenter
        }
        AppText {
            objectName: "bannerText"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            text: banner.text
            color: "#C9D3DD"
            wrapMode: banner.wraps ? Text.Wrap : Text.NoWrap
            elide: banner.wraps ? Text.ElideNone : Text.ElideRight
            maximumLineCount: banner.wraps ? 100 : 1
        }
        RowLayout {
            id: buttonRow
            Layout.alignment: Qt.AlignVCenter
            spacing: 10
        }
    }
}
