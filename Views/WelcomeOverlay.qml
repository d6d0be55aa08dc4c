import QtQuick
import QtQuick.Layouts
import Corvane.Views

// The greeting at start-up: the picture, the program's name, what it does,
// whether to greet again next time, and the way into the getting-started
// guide. A press anywhere but the check box and the button dismisses it: the
// picture and texts take no press, so it reaches the backdrop.
Overlay {
    id: overlay

    property MainViewModel viewModel: null
    // The interface scale, so the picture is painted sharp at it.
    property real uiScale: 1
    // What takes the focus once "Get started" has opened the guide.
    property Item guideFocus: null

    shown: viewModel !== null && viewModel.welcomeVisible
    color: "#E6040609"

    BoxShadow {
        objectName: "WelcomeShadow"
        x: card.x - reach
        y: card.y + 26 - reach
        width: card.width + 2 * reach
        height: card.height + 2 * reach
        color: "#A0000000"
        blurRadius: 70
        spread: 0
        radius: 14
    }

    // A focus scope, like the other overlays' cards: the keys stay in it.
    FocusScope {
        id: card
        objectName: "WelcomeCard"
        anchors.centerIn: parent
        width: 580
        // A reader meets the card by its title.
        readonly property bool readAsDialog: true
        Accessible.role: Accessible.Dialog
        Accessible.name: title.text
        height: content.implicitHeight + 2

        WelcomeCardFace {
            objectName: "WelcomeFace"
            anchors.fill: parent
            source: ":/Corvane/Views/Assets/logo.jpg"
            radius: 14
            stripeHeight: 5
            renderScale: overlay.uiScale
        }

        ColumnLayout {
            id: content
            anchors.fill: parent
            anchors.margins: 1
            spacing: 0

            // Row 0 is the stripe, painted with the face.
            Item {
                Layout.preferredHeight: 5
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 34
                Layout.topMargin: 190
                Layout.rightMargin: 34
                Layout.bottomMargin: 4
                spacing: 20

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 7

                    Item {
                        Layout.fillWidth: true
                        implicitHeight: title.implicitHeight

                        TextShadow {
                            objectName: "WelcomeTitleShadow"
                            x: (parent.width - title.contentWidth) / 2 - reach
                            y: 2 - reach
                            width: title.contentWidth + 2 * reach
                            height: title.implicitHeight + 2 * reach
                            text: title.text
                            font: title.font
                            color: Qt.rgba(0, 0, 0, 0.9)
                            blurRadius: 14
                        }
                        Text {
                            id: title
                            objectName: "WelcomeTitle"
                            anchors.fill: parent
                            horizontalAlignment: Text.AlignHCenter
                            textFormat: Text.PlainText
                            font.family: Theme.fontFamily
                            font.pixelSize: 30
                            font.weight: Font.Bold
                            color: Theme.textPrimary
                            text: "Corvane Uploader"
                        }
                    }
                    Text {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.family: Theme.fontFamily
                        font.pixelSize: 13
                        color: "#AEB8C4"
                        text: "Send your imaging sessions to Corvane"
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: 10
                    Layout.topMargin: 2
                    Layout.rightMargin: 10
                    spacing: 11

                    Repeater {
                        model: [
                            "Reads the FITS and XISF frames in your session folders and measures each one.",
                            "Everything is measured on this machine - the frames themselves are never uploaded.",
                            "Matches each session to your Corvane locations and equipment, and uploads the frame measurements."
                        ]
                        delegate: RowLayout {
                            id: point
                            required property string modelData
                            Layout.fillWidth: true
                            spacing: 0
                            Text {
                                Layout.preferredWidth: 16
                                Layout.alignment: Qt.AlignTop
                                textFormat: Text.PlainText
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.fontSize
                                font.weight: Font.Bold
                                color: Theme.good
                                text: "✓"
                            }
                            CardText {
                                Layout.fillWidth: true
                                text: point.modelData
                            }
                        }
                    }
                }
            }

            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 34
                Layout.topMargin: 14
                Layout.rightMargin: 34
                Layout.bottomMargin: 26
                spacing: 0

                AppCheckBox {
                    objectName: "ShowOnStartupCheck"
                    text: "Show on startup"
                    font.pixelSize: 12
                    checked: overlay.viewModel !== null && overlay.viewModel.showWelcomeOnStartup
                    onToggled: {
                        if (overlay.viewModel) overlay.viewModel.showWelcomeOnStartup = checked;
                        checked = Qt.binding(function () { return overlay.viewModel !== null && overlay.viewModel.showWelcomeOnStartup; });
                    }
                }
                AppText {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                    Layout.rightMargin: 14
                    horizontalAlignment: Text.AlignRight
                    variant: "muted"
                    text: "Esc to dismiss"
                }
                CommandButton {
                    objectName: "GetStartedButton"
                    variant: "accent"
                    Layout.minimumWidth: 150
                    Layout.minimumHeight: 36
                    text: "Get started"
                    command: overlay.viewModel ? overlay.viewModel.getStartedCommand : null
                    property Item focusAfter: overlay.guideFocus
                }
            }
        }
    }
}
