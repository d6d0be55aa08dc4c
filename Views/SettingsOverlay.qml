import QtQuick
import QtQuick.Layouts
import Corvane.Views

// The settings: scan options, the stored scans, and the server in use when
// it is not the standard one. Every tick is written through to the stored
// settings at once; there is no apply step. What a running scan must not
// change is disabled until it ends.
Overlay {
    id: overlay

    property MainViewModel viewModel: null
    readonly property bool running: viewModel !== null && viewModel.isRunning

    shown: viewModel !== null && viewModel.isSettingsVisible

    OverlayCard {
        objectName: "SettingsCard"
        width: 520

        ColumnLayout {
            anchors.fill: parent
            spacing: 14

            CardTitle {
                Layout.fillWidth: true
                wrapMode: Text.NoWrap
                text: "Settings"
            }

            ColumnLayout {
                objectName: "ScanningSection"
                Layout.fillWidth: true
                spacing: 6

                AppText {
                    variant: "label"
                    text: "SCANNING"
                }
                AppCheckBox {
                    id: measureStars
                    objectName: "MeasureStarsCheck"
                    text: "Measure the stars in every frame"
                    enabled: !overlay.running
                    checked: overlay.viewModel !== null && overlay.viewModel.measureStars
                    onToggled: {
                        if (overlay.viewModel) overlay.viewModel.measureStars = checked;
                        checked = Qt.binding(function () { return overlay.viewModel !== null && overlay.viewModel.measureStars; });
                    }
                }
                AppCheckBox {
                    id: askSessionFiles
                    objectName: "AskSessionFilesCheck"
                    text: "Ask for NINA session files after a scan"
                    checked: overlay.viewModel !== null && overlay.viewModel.askForSessionFiles
                    onToggled: {
                        if (overlay.viewModel) overlay.viewModel.askForSessionFiles = checked;
                        checked = Qt.binding(function () { return overlay.viewModel !== null && overlay.viewModel.askForSessionFiles; });
                    }
                    tip: "ImageMetaData.json and WeatherData.json beside the frames are always used; this asks when there are none"
                }
                AppText {
                    Layout.fillWidth: true
                    variant: "muted"
                    wrapMode: Text.Wrap
                    text: "On: HFR, FWHM and eccentricity are measured and uploaded with each frame. Off: only the headers are read - many times faster for a big archive, but the frames go up without star measurements."
                }
            }

            ColumnLayout {
                objectName: "StoredScansSection"
                Layout.fillWidth: true
                spacing: 6

                AppText {
                    variant: "label"
                    text: "STORED SCANS"
                }
                AppCheckBox {
                    objectName: "KeepScansCheck"
                    text: "Keep measured frames on this computer"
                    enabled: overlay.viewModel !== null && overlay.viewModel.canChangeKeepScans
                    checked: overlay.viewModel !== null && overlay.viewModel.keepScans
                    onToggled: {
                        if (overlay.viewModel) overlay.viewModel.keepScans = checked;
                        checked = Qt.binding(function () { return overlay.viewModel !== null && overlay.viewModel.keepScans; });
                    }
                }
                AppText {
                    Layout.fillWidth: true
                    variant: "muted"
                    wrapMode: Text.Wrap
                    text: "On: a frame measured once is not read again on the next scan, unless the file changed - much faster on a big card or a NAS, but it takes disk space. Off: every scan reads and measures every frame again, and nothing is stored."
                }
                RowLayout {
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    spacing: 0

                    AppText {
                        objectName: "StoredScansSummary"
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignVCenter
                        wrapMode: Text.Wrap
                        text: overlay.viewModel ? overlay.viewModel.storedScansSummary : ""
                    }
                    CommandButton {
                        objectName: "DeleteStoredScansButton"
                        Layout.leftMargin: 12
                        text: "Delete stored scans…"
                        command: overlay.viewModel ? overlay.viewModel.deleteStoredScansCommand : null
                        tip: "Remove every stored measurement; the frames themselves are not touched"
                    }
                }
            }

            ColumnLayout {
                objectName: "ServerSection"
                Layout.fillWidth: true
                spacing: 6
                visible: overlay.viewModel !== null && overlay.viewModel.publish.isCustomServer

                AppText {
                    variant: "label"
                    text: "CORVANE SERVER"
                }
                AppText {
                    objectName: "ServerNote"
                    Layout.fillWidth: true
                    variant: "muted"
                    wrapMode: Text.Wrap
                    text: overlay.viewModel ? overlay.viewModel.publish.serverNote : ""
                }
            }

            RowLayout {
                Layout.alignment: Qt.AlignRight
                CommandButton {
                    objectName: "CloseSettingsButton"
                    variant: "accent"
                    text: "Close"
                    Layout.minimumWidth: 90
                    command: overlay.viewModel ? overlay.viewModel.closeSettingsCommand : null
                }
            }
        }
    }
}
