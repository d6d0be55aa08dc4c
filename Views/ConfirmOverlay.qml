import QtQuick
import QtQuick.Layouts
import Corvane.Views

// Asks before an action runs. The action button is `danger` while the
// action destroys something and `accent` otherwise, following the flag live.
Overlay {
    id: overlay

    property MainViewModel viewModel: null

    shown: viewModel !== null && viewModel.isConfirmVisible

    OverlayCard {
        objectName: "ConfirmCard"
        width: 460

        ColumnLayout {
            anchors.fill: parent
            spacing: 12

            CardTitle {
                objectName: "ConfirmTitle"
                Layout.fillWidth: true
                text: overlay.viewModel ? overlay.viewModel.confirmTitle : ""
            }
            CardText {
                objectName: "ConfirmMessage"
                Layout.fillWidth: true
                text: overlay.viewModel ? overlay.viewModel.confirmMessage : ""
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                spacing: 8
                CommandButton {
                    objectName: "CancelConfirmButton"
                    text: "Cancel"
                    command: overlay.viewModel ? overlay.viewModel.cancelConfirmCommand : null
                }
                CommandButton {
                    objectName: "ConfirmButton"
                    variant: overlay.viewModel !== null && overlay.viewModel.isConfirmDestructive ? "danger" : "accent"
                    text: overlay.viewModel ? overlay.viewModel.confirmActionText : ""
                    command: overlay.viewModel ? overlay.viewModel.confirmCommand : null
                }
            }
        }
    }
}
