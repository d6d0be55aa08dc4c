pragma ComponentBehavior: Bound
import QtQuick
import Corvane.Views
import QtQuick.Layouts
import QtQuick.Templates as T

// The getting-started guide beside the work surfaces: the title with the
// progress, the fold and close buttons, the five steps (done: a green tick;
// current: highlighted, its number in the accent ring, its detail and its
// action; to do: a grey number and a muted title) and, once every step is
// done, the closing line. It scrolls when the window is too low for it. The
// owner shows it while the guide is open and not folded.
Flickable {
    id: panel

    property MainViewModel viewModel: null
    // Its first control, where the focus goes as the guide opens.
    readonly property Item firstControl: foldButton

    implicitWidth: 340
    contentWidth: width
    contentHeight: card.implicitHeight
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    flickableDirection: Flickable.VerticalFlick
    T.ScrollBar.vertical: GridScrollBar {}

    Panel {
        id: card
        width: panel.width
        leftPadding: 16
        rightPadding: 16
        topPadding: 14
        bottomPadding: 14
        background: Rectangle {
            radius: 10
            color: Theme.panelBg
            border.width: 1
            border.color: "#2C3644"
        }

        ColumnLayout {
            anchors.left: parent.left
            anchors.right: parent.right
            spacing: 10

            RowLayout {
                Layout.fillWidth: true
                spacing: 0
                Row {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                    spacing: 8
                    AppText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Getting started"
                        font.pointSize: 15 / unitsPerPoint
                        font.weight: Font.Bold
                    }
                    AppText {
                        objectName: "guideProgress"
                        anchors.verticalCenter: parent.verticalCenter
                        variant: "muted"
                        text: panel.viewModel ? panel.viewModel.guideProgress : ""
                    }
                }
                CommandButton {
                    id: foldButton
                    objectName: "foldGuideButton"
                    variant: "tool"
                    text: "–"
                    font.pixelSize: 14
                    command: panel.viewModel ? panel.viewModel.collapseGuideCommand : null
                    accessibleName: "Minimise the guide"
                    tip: "Fold into the status bar"
                }
                CommandButton {
                    objectName: "closeGuideButton"
                    variant: "tool"
                    text: "✕"
                    font.pixelSize: 11
                    command: panel.viewModel ? panel.viewModel.closeGuideCommand : null
                    accessibleName: "Close the guide"
                    tip: "Close - the ? button (or F1) brings it back"
                }
            }

            Column {
                objectName: "guideSteps"
                Layout.fillWidth: true
                spacing: 6
                Repeater {
                    model: panel.viewModel ? panel.viewModel.guideSteps : []
                    delegate: GuideStepItem {
                        width: parent ? parent.width : 0
                    }
                }
            }

            AppText {
                objectName: "guideClosingLine"
                Layout.fillWidth: true
                visible: panel.viewModel !== null && panel.viewModel.guideComplete
                wrapMode: Text.Wrap
                font.pointSize: 12 / unitsPerPoint
                color: "#C9D3DD"
                text: "That's the whole round. Next time: choose the new night's folder, Scan, and Upload - your picks and target corrections are remembered."
            }
        }
    }
}
