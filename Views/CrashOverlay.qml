import QtQuick
import QtQuick.Layouts
import Corvane.Views

// An error that was caught and written to a report: what happened, where the
// report is (selectable), and ways to open its folder or copy it. Topmost of
// all overlays.
Overlay {
    id: overlay

    property MainViewModel viewModel: null

    // "Copy report" was clicked; the view's code copies and changes the
    // button's caption for a moment.
    signal copyReport()

    shown: viewModel !== null && viewModel.crashVisible

    OverlayCard {
        objectName: "CrashCard"
        width: 500
        leftPadding: 24
        rightPadding: 24
        topPadding: 22
        bottomPadding: 22

        ColumnLayout {
            anchors.fill: parent
            spacing: 14

            CardTitle {
                objectName: "CrashTitle"
                Layout.fillWidth: true
                font.pixelSize: 18
                text: overlay.viewModel ? overlay.viewModel.crashTitle : ""
            }
            CardText {
                objectName: "CrashMessage"
                Layout.fillWidth: true
                lineHeightMode: Text.FixedHeight
                lineHeight: 20
                text: overlay.viewModel ? overlay.viewModel.crashMessage : ""
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                AppText {
                    variant: "label"
                    text: "Report"
                }
                SelectableText {
                    objectName: "CrashReportPath"
                    Layout.fillWidth: true
                    wrapMode: TextEdit.Wrap
                    font.pixelSize: 12
                    color: Theme.textMuted
                    text: overlay.viewModel ? overlay.viewModel.crashReportPath : ""
                }
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                Layout.topMargin: 4
                spacing: 8
                CommandButton {
                    objectName: "CloseCrashButton"
                    text: "Close"
                    command: overlay.viewModel ? overlay.viewModel.closeCrashCommand : null
                }
                CommandButton {
                    objectName: "OpenCrashFolderButton"
                    text: "Open folder"
                    command: overlay.viewModel ? overlay.viewModel.openCrashFolderCommand : null
                }
                AppButton {
                    objectName: "CopyCrashButton"
                    variant: "accent"
                    text: "Copy report"
                    onClicked: overlay.copyReport()
                }
            }
        }
    }
}
