import QtQuick
import Corvane.Views
import QtQuick.Layouts

// What the main window shows of a scan: the header line (which table, the
// scan's summary, and while every frame shows the two buttons that override
// the stacked-frame rule for the selected frames) over the sessions table or
// the frames table. Both tables stay built; switching only hides one, so each
// keeps its scroll position, widths, order, sort and selection.
Item {
    id: surface

    property MainViewModel viewModel: null
    readonly property bool everyFrame: viewModel !== null && viewModel.showEveryFrame
    readonly property DataGrid framesGrid: framesGrid
    readonly property DataGrid sessionsGrid: sessionsGrid

    // The frames table's selection changed.
    signal frameSelectionChanged()

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.topMargin: 10
        anchors.bottomMargin: 10
        spacing: 0

        // Header line.
        RowLayout {
            Layout.fillWidth: true
            Layout.bottomMargin: 8
            spacing: 8

            Item {
                Layout.alignment: Qt.AlignVCenter
                Layout.rightMargin: 4
                implicitWidth: Math.max(sessionsCaption.implicitWidth, framesCaption.implicitWidth)
                implicitHeight: sessionsCaption.implicitHeight
                AppText {
                    id: sessionsCaption
                    variant: "label"
                    text: "SESSIONS"
                    visible: !surface.everyFrame
                }
                AppText {
                    id: framesCaption
                    variant: "label"
                    text: "FRAMES"
                    visible: surface.everyFrame
                }
            }
            AppText {
                objectName: "frameSummary"
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                variant: "muted"
                text: surface.viewModel ? surface.viewModel.frameSummary : ""
                elide: Text.ElideRight
            }
            CommandButton {
                objectName: "includeAnyway"
                text: "Include anyway"
                visible: surface.everyFrame
                command: surface.viewModel ? surface.viewModel.includeAnywayCommand : null
                tip: "Upload the selected frames although they look stacked or processed - for single subs that only look like it"
            }
            CommandButton {
                objectName: "leaveOut"
                text: "Leave out"
                visible: surface.everyFrame
                command: surface.viewModel ? surface.viewModel.leaveOutCommand : null
                tip: "Leave the selected frames out of the upload again"
            }
            AppToggleButton {
                id: everyFrameToggle
                objectName: "everyFrame"
                variant: "seg"
                text: "Every frame"
                checked: surface.everyFrame
                // The click flips `checked` itself; the view model takes it and
                // the binding above stays the source of truth.
                onToggled: {
                    if (surface.viewModel) surface.viewModel.showEveryFrame = checked;
                    checked = Qt.binding(function () { return surface.everyFrame; });
                }
                tip: "Every frame with its measurements (HFR and FWHM in sensor pixels) instead of the sessions"
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            DataGrid {
                id: sessionsGrid
                objectName: "SessionsGrid"
                anchors.fill: parent
                visible: !surface.everyFrame
                source: surface.viewModel ? surface.viewModel.sessions : null

                DataGridColumn { title: "Night"; role: "nightText"; sortRole: "night"; width: 135 }
                DataGridColumn { title: "Target"; role: "target"; sortRole: "target"; width: 170 }
                DataGridColumn { title: "Filter"; role: "filter"; sortRole: "filter"; width: 80 }
                DataGridColumn { title: "Frames"; role: "exposureText"; sortRole: "frameCount"; width: 150 }
                DataGridColumn { title: "Integration"; role: "integrationText"; sortRole: "integrationSeconds"; width: 120 }
                DataGridColumn { title: "Status"; role: "status"; sortRole: "status"; width: 230 }
                DataGridColumn { title: "NINA"; role: "ninaText"; sortRole: "ninaCount"; width: 100 }
                DataGridColumn { title: "FWHM"; role: "medianFwhm"; sortRole: "medianFwhm"; decimals: 2; width: 80 }
                DataGridColumn { title: "HFR"; role: "medianHfr"; sortRole: "medianHfr"; decimals: 2; width: 70 }
                DataGridColumn { title: "Guiding ″"; role: "medianGuiding"; sortRole: "medianGuiding"; decimals: 2; width: 96 }
                DataGridColumn { title: "Camera"; role: "camera"; sortRole: "camera"; width: 170 }
                DataGridColumn { title: "Folder"; role: "folder"; sortRole: "folder"; width: 260 }
            }

            DataGrid {
                id: framesGrid
                objectName: "FramesGrid"
                anchors.fill: parent
                visible: surface.everyFrame
                source: surface.viewModel ? surface.viewModel.rows : null
                frozenColumns: 1
                canReorderColumns: true
                onSelectionChanged: surface.frameSelectionChanged()

                DataGridColumn { title: "Frame"; role: "name"; sortRole: "name"; width: 260 }
                DataGridColumn { title: "Status"; role: "status"; sortRole: "status"; width: 300; cell: Component { FrameStatusCell {} } }
                DataGridColumn { title: "Target"; role: "targetName"; sortRole: "targetName"; width: 150 }
                DataGridColumn { title: "Filter"; role: "filter"; sortRole: "filter"; width: 84 }
                DataGridColumn { title: "Exposure"; role: "exposureText"; sortRole: "exposure"; width: 110 }
                DataGridColumn { title: "Taken (UTC)"; role: "taken"; sortRole: "taken"; width: 200 }
                DataGridColumn { title: "NINA"; role: "ninaMark"; sortRole: "hasNinaData"; width: 84 }
                DataGridColumn { title: "Guiding ″"; role: "guidingRms"; sortRole: "guidingRms"; decimals: 2; width: 96 }
                DataGridColumn { title: "HFR"; role: "effectiveHfr"; sortRole: "effectiveHfr"; decimals: 2; width: 70 }
                DataGridColumn { title: "HFR σ"; role: "effectiveHfrStDev"; sortRole: "effectiveHfrStDev"; decimals: 2; width: 84 }
                DataGridColumn { title: "FWHM"; role: "effectiveFwhm"; sortRole: "effectiveFwhm"; decimals: 2; width: 84 }
                DataGridColumn { title: "FWHM ″"; role: "fwhmArcsec"; sortRole: "fwhmArcsec"; decimals: 2; width: 92 }
                DataGridColumn { title: "Eccentricity"; role: "effectiveEccentricity"; sortRole: "effectiveEccentricity"; decimals: 3; width: 120 }
                DataGridColumn { title: "Stars"; role: "stars"; sortRole: "stars"; decimals: 0; width: 70 }
                DataGridColumn { title: "Altitude"; role: "altitude"; sortRole: "altitude"; decimals: 1; suffix: "°"; width: 80 }
                DataGridColumn { title: "Camera"; role: "camera"; sortRole: "camera"; width: 160 }
                DataGridColumn { title: "Folder"; role: "folder"; sortRole: "folder"; width: 260 }
            }
        }
    }
}
