import QtQuick
import Corvane.Views
import QtQuick.Layouts

// The window's bottom line: the status line (in the normal or the error
// colour, cut when too long, whole in its tooltip), the account line, the
// folded guide's pill, and the interface-scale choice.
Rectangle {
    id: bar

    property MainViewModel viewModel: null
    property real uiScale: 1
    // The folded guide's pill, and where the focus goes once it has
    // unfolded the guide.
    readonly property Item guidePill: pill
    property Item pillFocusAfter: null

    implicitHeight: row.implicitHeight + 7 + 7 + 1
    color: "#0E131B"

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 1
        color: "#1B212B"
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.topMargin: 8
        anchors.bottomMargin: 7
        spacing: 0

        AppText {
            id: statusText
            objectName: "StatusText"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            text: bar.viewModel ? bar.viewModel.statusText : ""
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            color: bar.viewModel ? bar.viewModel.statusBrush : Theme.textMuted
            elide: Text.ElideRight
            HoverHandler { id: statusHover }
            Tip { text: statusText.text; visible: statusHover.hovered && statusText.text !== "" }
        }
        AppText {
            objectName: "AccountLine"
            Layout.alignment: Qt.AlignVCenter
            Layout.leftMargin: 16
            Layout.maximumWidth: 420
            variant: "muted"
            elide: Text.ElideRight
            text: bar.viewModel ? bar.viewModel.publish.accountStatus : ""
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        CommandButton {
            id: pill
            objectName: "GuidePill"
            Layout.alignment: Qt.AlignVCenter
            Layout.leftMargin: 16
            visible: bar.viewModel !== null && bar.viewModel.guideVisible && bar.viewModel.guideCollapsed
            command: bar.viewModel ? bar.viewModel.collapseGuideCommand : null
            property Item focusAfter: bar.pillFocusAfter
            tip: "Show the Getting started steps (F1)"
            // The `guidepill` look: a rounded, framed pill.
            leftPadding: 12
            rightPadding: 12
            topPadding: 3
            bottomPadding: 3
            background: Rectangle {
                radius: 13
                color: pill.hovered ? "#1B2330" : "#151B25"
                border.width: 1
                border.color: "#2C3644"
            }
            contentItem: Row {
                spacing: 8
                Text {
                    text: "Getting started"
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                }
                Text {
                    objectName: "pillProgress"
                    text: bar.viewModel ? bar.viewModel.guideProgress : ""
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                    color: Theme.textMuted
                }
            }
        }
        Row {
            Layout.alignment: Qt.AlignVCenter
            Layout.leftMargin: 16
            spacing: 6
            AppText {
                anchors.verticalCenter: parent.verticalCenter
                variant: "label"
                text: "SCALE"
            }
            ScaleChoice {
                objectName: "ScaleChoice"
                anchors.verticalCenter: parent.verticalCenter
                viewModel: bar.viewModel
                uiScale: bar.uiScale
                height: Math.max(26, implicitHeight)
            }
        }
    }
}
