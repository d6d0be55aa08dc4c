import QtQuick
import QtQuick.Layouts
import Corvane.Views  // MainViewModel

// The main view, bound to the main view model: the toolbar with the scan
// progress line at its bottom edge, the main area (banners on top, the
// sessions and frames surface or the upload surface, the guide panel to the
// right), the status bar, and the overlays over all of it. Its logic (keys,
// pickers, handlers) is the controller's.
//
// Every place of the frame is filled: the surfaces, the guide panel, the
// status bar and the seven overlays.
FocusScope {
    id: view

    property MainViewModel viewModel: null
    readonly property real uiScale: viewModel ? viewModel.uiScale : 1
    readonly property MainViewController controller: controller
    // The theme's brushes, for the dialogs of Qt Widgets the controller
    // opens: they take the window's dark colours.
    readonly property QtObject theme: Theme

    focus: true

    MainViewController {
        id: controller
        viewModel: view.viewModel
        view: view
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // --- Row 0: toolbar and progress line ------------------------------
        Rectangle {
            id: toolbar
            objectName: "Toolbar"
            Layout.fillWidth: true
            implicitHeight: toolbarRow.implicitHeight + 8 + 8 + 1
            color: "#0E131B"

            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 1
                color: "#1B212B"
            }

            // One line; when the window (at its scale) leaves the folder box
            // too little room beside the other controls, the box takes a line
            // of its own above them.
            GridLayout {
                id: toolbarRow
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                anchors.topMargin: 8
                anchors.bottomMargin: 9
                columnSpacing: 10
                rowSpacing: 8
                // The folder box's least usable width.
                readonly property real folderRoom: 260
                readonly property real othersWidth: {
                    let sum = 0;
                    for (let i = 0; i < children.length; ++i)
                        if (children[i] !== folderBox && children[i] !== toolbarEnd && children[i].visible)
                            sum += children[i].implicitWidth + columnSpacing;
                    return sum;
                }
                readonly property bool folderOwnLine: width < othersWidth + folderRoom
                // The seven controls in one line; or the folder box across
                // them all, and the six others with the room's end.
                columns: 7

                // 0: the folder text box with its inner icon and buttons.
                AppTextField {
                    id: folderBox
                    objectName: "FolderBox"
                    Layout.fillWidth: true
                    Layout.columnSpan: toolbarRow.folderOwnLine ? 7 : 1
                    Layout.minimumHeight: 34
                    leftPadding: 10 + 16 + 2 + 8
                    rightPadding: folderButtons.width + 3 + 6
                    placeholderText: "Folder of FITS or XISF frames - or several, separated by ;"
                    text: view.viewModel ? view.viewModel.folderPath : ""
                    onTextEdited: if (view.viewModel) view.viewModel.folderPath = text

                    Icon {
                        x: 10
                        anchors.verticalCenter: parent.verticalCenter
                        path: Theme.iconFolder
                        color: Theme.textMuted
                        enabled: false
                    }
                    Row {
                        id: folderButtons
                        anchors.right: parent.right
                        anchors.rightMargin: 3
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 0

                        AppButton {
                            id: browseButton
                            objectName: "BrowseButton"
                            variant: "tool"
                            iconPath: Theme.iconFolder
                            onClicked: controller.onBrowse()
                            accessibleName: "Choose a folder"
                            tip: "Choose a folder (Ctrl+O)"
                        }
                        AppButton {
                            id: recentButton
                            objectName: "RecentButton"
                            variant: "tool"
                            iconPath: Theme.iconRecent
                            onClicked: recentFlyout.openBelow(recentButton.visualFocus)
                            accessibleName: "Recent folders"
                            tip: "Recent: the folders you scanned last"
                            tipShown: hovered && !recentFlyout.visible
                        }
                        AppButton {
                            id: addMultipleButton
                            objectName: "AddMultipleButton"
                            variant: "tool"
                            iconPath: Theme.iconTickList
                            onClicked: controller.onAddMultiple()
                            accessibleName: "Add multiple folders"
                            tip: "Add multiple folders: pick a root and tick the sessions under it"
                        }
                    }
                }

                // 1: subfolders.
                AppToggleButton {
                    id: subfoldersToggle
                    objectName: "SubfoldersToggle"
                    variant: "seg"
                    Layout.minimumHeight: 34
                    leftPadding: 9
                    rightPadding: 9
                    checked: view.viewModel !== null && view.viewModel.scanSubfolders
                    onToggled: {
                        if (view.viewModel) view.viewModel.scanSubfolders = checked;
                        checked = Qt.binding(function () { return view.viewModel !== null && view.viewModel.scanSubfolders; });
                    }
                    contentItem: Item {
                        implicitWidth: 16
                        implicitHeight: 16
                        Icon {
                            anchors.centerIn: parent
                            path: Theme.iconSubfolders
                            color: subfoldersToggle.foreground
                        }
                    }
                    accessibleName: "Subfolders"
                    tip: "Subfolders: also scan the folders inside the chosen ones (on when highlighted)"
                }

                // 2: the scan slot, Scan and Cancel in one place.
                Item {
                    objectName: "ScanSlot"
                    Layout.minimumWidth: 112
                    Layout.fillHeight: true
                    implicitWidth: Math.max(112, scanButton.implicitWidth, cancelButton.implicitWidth)

                    CommandButton {
                        id: scanButton
                        objectName: "ScanButton"
                        variant: "accent"
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        height: Math.max(34, implicitHeight)
                        visible: !view.viewModel || !view.viewModel.isRunning
                        command: view.viewModel ? view.viewModel.scanCommand : null
                        text: "Scan"
                        tip: "Scan the folders and measure the frames (Ctrl+Enter)"
                        contentItem: Item {
                            implicitWidth: children[0].implicitWidth
                            implicitHeight: children[0].implicitHeight
                            Row {
                                anchors.centerIn: parent
                                spacing: 7
                                Icon {
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: 13
                                    height: 13
                                    path: Theme.fillIconPlay
                                    filled: true
                                    color: scanButton.foreground
                                }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: scanButton.text
                                    font: scanButton.font
                                    color: scanButton.foreground
                                }
                            }
                        }
                    }
                    AppButton {
                        id: cancelButton
                        objectName: "CancelButton"
                        variant: "stop"
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        height: Math.max(34, implicitHeight)
                        visible: view.viewModel !== null && view.viewModel.isRunning
                        enabled: view.viewModel !== null && !view.viewModel.isCancelling
                        onClicked: view.viewModel.cancelCommand.execute()
                        text: view.viewModel !== null && view.viewModel.isCancelling ? "Stopping…" : "Cancel"
                        tip: "Stop scanning and keep the frames measured so far (Esc)"
                        contentItem: Item {
                            implicitWidth: Math.max(children[0].implicitWidth, children[1].implicitWidth)
                            implicitHeight: children[0].implicitHeight
                            Row {
                                anchors.centerIn: parent
                                spacing: 7
                                visible: view.viewModel === null || !view.viewModel.isCancelling
                                Icon {
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: 12
                                    height: 12
                                    path: Theme.fillIconStop
                                    filled: true
                                    color: cancelButton.foreground
                                }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: "Cancel"
                                    font: cancelButton.font
                                    color: cancelButton.foreground
                                }
                                Text {
                                    objectName: "cancelPercent"
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: Math.round(view.viewModel ? view.viewModel.progress : 0) + "%"
                                    font.pixelSize: cancelButton.font.pixelSize
                                    font.weight: Font.Normal
                                    opacity: 0.8
                                    color: cancelButton.foreground
                                }
                            }
                            Text {
                                objectName: "stoppingText"
                                anchors.centerIn: parent
                                visible: view.viewModel !== null && view.viewModel.isCancelling
                                text: "Stopping…"
                                font: cancelButton.font
                                color: cancelButton.foreground
                            }
                        }
                    }
                }

                // 3: clear.
                CommandButton {
                    objectName: "ClearButton"
                    variant: "tool"
                    Layout.alignment: Qt.AlignVCenter
                    iconPath: Theme.iconClear
                    command: view.viewModel ? view.viewModel.clearScanCommand : null
                    // Cleared, the table is empty and this button off: a scan
                    // again, or else the folders to scan.
                    property Item focusAfter: scanButton.visible && scanButton.enabled ? scanButton as Item : folderBox as Item
                    accessibleName: "Clear the table"
                    tip: "Clear the table - scans add up until you do"
                }

                // 4: the surface switch.
                Panel {
                    variant: "segment"
                    Layout.alignment: Qt.AlignVCenter
                    Row {
                        spacing: 2
                        AppToggleButton {
                            id: sessionsSwitch
                            objectName: "SessionsSwitch"
                            variant: "seg"
                            text: "Sessions"
                            // A click flips `checked`; the view model decides.
                            checked: view.viewModel === null || view.viewModel.isFramesSurface
                            onToggled: {
                                if (view.viewModel) view.viewModel.showFramesCommand.execute();
                                checked = Qt.binding(function () { return view.viewModel === null || view.viewModel.isFramesSurface; });
                            }
                            enabled: view.viewModel !== null && view.viewModel.showFramesCommand.canExecute
                            tip: "What the scan found: each target's nights and filters, or every frame"
                        }
                        AppToggleButton {
                            id: uploadSwitch
                            objectName: "UploadSwitch"
                            variant: "seg"
                            text: "Upload"
                            checked: view.viewModel !== null && view.viewModel.isUploadSurface
                            onToggled: {
                                if (view.viewModel) view.viewModel.showUploadCommand.execute();
                                checked = Qt.binding(function () { return view.viewModel !== null && view.viewModel.isUploadSurface; });
                            }
                            enabled: view.viewModel !== null && view.viewModel.showUploadCommand.canExecute
                            tip: "Match the scanned sessions to your Corvane locations and equipment, and upload them"
                        }
                    }
                }

                // 5: the guide.
                CommandButton {
                    id: guideButton
                    objectName: "GuideButton"
                    variant: "tool"
                    Layout.alignment: Qt.AlignVCenter
                    text: "?"
                    font.pixelSize: 14
                    font.weight: Font.Bold
                    command: view.viewModel ? view.viewModel.toggleGuideCommand : null
                    accessibleName: "Getting started"
                    tip: "Getting started: the steps from a folder of frames to an upload (F1)"
                }

                // 6: settings.
                CommandButton {
                    objectName: "SettingsButton"
                    variant: "tool"
                    Layout.alignment: Qt.AlignVCenter
                    iconPath: Theme.iconScreening
                    command: view.viewModel ? view.viewModel.openSettingsCommand : null
                    tip: "Settings"
                }
                // Below the folder box, the rest of the line.
                Item {
                    id: toolbarEnd
                    visible: toolbarRow.folderOwnLine
                    Layout.fillWidth: true
                }
            }

            // The scan progress line along the toolbar's bottom edge.
            Rectangle {
                id: progressLine
                objectName: "ProgressLine"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 2
                visible: view.viewModel !== null && view.viewModel.isRunning
                color: "transparent"
                Rectangle {
                    height: parent.height
                    width: parent.width * Math.max(0, Math.min(100, view.viewModel ? view.viewModel.progress : 0)) / 100
                    color: Theme.accent
                }
            }
        }

        // --- Row 1: the main area -----------------------------------------
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            ColumnLayout {
                objectName: "Banners"
                Layout.fillWidth: true
                spacing: 0

                Banner {
                    id: newFoldersBanner
                    objectName: "NewFoldersBanner"
                    Layout.fillWidth: true
                    visible: view.viewModel !== null && view.viewModel.hasNewFolders
                    text: view.viewModel ? view.viewModel.newFoldersText : ""

                    CommandButton {
                        variant: "accent"
                        text: "Scan them"
                        command: view.viewModel ? view.viewModel.scanNewFoldersCommand : null
                        tip: "Scan just the folders that gained frames"
                    }
                    CommandButton {
                        text: "Not now"
                        command: view.viewModel ? view.viewModel.dismissNewFoldersCommand : null
                    }
                }

                Banner {
                    id: sessionFilesBanner
                    objectName: "SessionFilesBanner"
                    Layout.fillWidth: true
                    visible: view.viewModel !== null && view.viewModel.hasSessionFilesText
                    text: view.viewModel ? view.viewModel.sessionFilesText : ""
                    wraps: true
                    readonly property bool asking: view.viewModel !== null && view.viewModel.isAskingSessionFiles

                    CommandButton {
                        objectName: "ChooseSessionFiles"
                        variant: "accent"
                        text: "Choose folder…"
                        visible: sessionFilesBanner.asking
                        command: view.viewModel ? view.viewModel.chooseSessionFilesCommand : null
                        tip: "The folder NINA saved the session to, with ImageMetaData.json and WeatherData.json"
                    }
                    CommandButton {
                        objectName: "ChangeSessionFiles"
                        text: "Change…"
                        visible: !sessionFilesBanner.asking
                        command: view.viewModel ? view.viewModel.chooseSessionFilesCommand : null
                        tip: "Use the session files from another folder"
                    }
                    CommandButton {
                        objectName: "NoSessionFiles"
                        text: "No"
                        visible: sessionFilesBanner.asking
                        command: view.viewModel ? view.viewModel.dismissSessionFilesCommand : null
                        tip: "Upload without them this time"
                    }
                    CommandButton {
                        objectName: "OkSessionFiles"
                        text: "OK"
                        visible: !sessionFilesBanner.asking
                        command: view.viewModel ? view.viewModel.dismissSessionFilesCommand : null
                    }
                    CommandButton {
                        objectName: "NeverAskSessionFiles"
                        variant: "link"
                        text: "Don't ask again"
                        visible: sessionFilesBanner.asking
                        command: view.viewModel ? view.viewModel.neverAskSessionFilesCommand : null
                        tip: "For archives without NINA; Settings turns the question back on"
                    }
                }
            }

            RowLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                spacing: 0
                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true

                    SessionsSurface {
                        id: sessionsSurface
                        objectName: "SessionsSurface"
                        anchors.fill: parent
                        visible: view.viewModel === null || view.viewModel.isFramesSurface
                        viewModel: view.viewModel
                        onFrameSelectionChanged: controller.onFrameSelectionChanged()
                    }
                    UploadSurface {
                        objectName: "UploadSurface"
                        anchors.fill: parent
                        visible: view.viewModel !== null && view.viewModel.isUploadSurface
                        viewModel: view.viewModel
                        onBatchSelectionChanged: controller.onBatchSelectionChanged()
                    }
                }

                // Hidden, the guide's column takes no room.
                GuidePanel {
                    id: guidePanel
                    objectName: "GuidePanel"
                    Layout.fillHeight: true
                    Layout.preferredWidth: 340
                    Layout.topMargin: 10
                    Layout.rightMargin: 14
                    Layout.bottomMargin: 10
                    visible: view.viewModel !== null && view.viewModel.guideVisible && !view.viewModel.guideCollapsed
                    viewModel: view.viewModel
                    // A control of the guide gone with it (folded, closed) or
                    // with its step: the pill it folded into, the button that
                    // brings it back, or its first control.
                    property Item focusAfter: visible ? firstControl : statusBar.guidePill.visible ? statusBar.guidePill : guideButton as Item
                }
            }
        }

        // --- Row 2: the status bar ------------------------------------------
        StatusBar {
            id: statusBar
            objectName: "StatusBar"
            Layout.fillWidth: true
            viewModel: view.viewModel
            uiScale: view.uiScale
            pillFocusAfter: guidePanel.firstControl
        }
    }

    // --- Overlays, later ones over earlier ones ----------------------------
    UploadPreviewOverlay { objectName: "UploadPreviewOverlay"; anchors.fill: parent; viewModel: view.viewModel }
    SettingsOverlay { objectName: "SettingsOverlay"; anchors.fill: parent; viewModel: view.viewModel }
    ConfirmOverlay { objectName: "ConfirmOverlay"; anchors.fill: parent; viewModel: view.viewModel }
    NewLocationOverlay {
        objectName: "NewLocationOverlay"
        anchors.fill: parent
        batch: view.viewModel ? view.viewModel.batch : null
    }
    FolderPickerOverlay {
        objectName: "FolderPickerOverlay"
        anchors.fill: parent
        picker: view.viewModel ? view.viewModel.folderPicker : null
        onChooseRoot: controller.onChooseMultiRoot()
    }
    WelcomeOverlay {
        objectName: "WelcomeOverlay"
        anchors.fill: parent
        viewModel: view.viewModel
        uiScale: view.uiScale
        guideFocus: guidePanel.firstControl
        onBackdropPressed: controller.onWelcomeBackdropPressed()
    }
    CrashOverlay {
        objectName: "CrashOverlay"
        anchors.fill: parent
        viewModel: view.viewModel
        onCopyReport: controller.onCopyCrashReport()
    }

    RecentFlyout {
        id: recentFlyout
        objectName: "RecentFlyout"
        viewModel: view.viewModel
        anchorButton: recentButton
        uiScale: view.uiScale
        onOpening: controller.onRecentOpening()
        onPicked: function (index) { controller.onRecentPicked(index); }
        onForgotten: function (index) { controller.onRecentForget(index); }
        onFocusBack: function (byKeyboard) { controller.focusIfLost(recentButton, byKeyboard); }
    }
}
