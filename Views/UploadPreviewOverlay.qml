import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Corvane.Views

// What uploading an Upload row would send: its title, a summary and the
// record itself in a box that scrolls both ways, so a long record never
// pushes the card past its maximum height. The record is a Tab stop: the
// arrows, Page Up/Down and Home/End scroll it (sideways too), Shift with
// them selects and Ctrl+C copies.
Overlay {
    id: overlay

    property MainViewModel viewModel: null

    shown: viewModel !== null && viewModel.isPreviewVisible

    OverlayCard {
        objectName: "UploadPreviewCard"
        width: 620
        maximumHeight: 640

        ColumnLayout {
            anchors.fill: parent
            spacing: 12

            CardTitle {
                objectName: "PreviewTitle"
                Layout.fillWidth: true
                text: overlay.viewModel ? overlay.viewModel.previewTitle : ""
            }
            CardText {
                objectName: "PreviewSummary"
                Layout.fillWidth: true
                lineHeightMode: Text.FixedHeight
                lineHeight: 20
                text: overlay.viewModel ? overlay.viewModel.previewSummary : ""
            }
            Rectangle {
                objectName: "PreviewRecordBox"
                Layout.fillWidth: true
                Layout.fillHeight: true
                implicitHeight: record.implicitHeight + 2
                color: "#0B0F14"
                border.color: "#1B212B"
                border.width: 1
                radius: 6

                FocusOutline {
                    shown: record.activeFocus
                    controlRadius: 6
                }

                Flickable {
                    id: recordScroller
                    objectName: "PreviewRecordScroller"
                    anchors.fill: parent
                    anchors.margins: 1
                    clip: true
                    contentWidth: Math.max(width, record.implicitWidth)
                    contentHeight: record.implicitHeight
                    boundsBehavior: Flickable.StopAtBounds
                    T.ScrollBar.vertical: GridScrollBar {}
                    T.ScrollBar.horizontal: GridScrollBar {}

                    // Scrolls by (dx, dy), within the record.
                    function scrollBy(dx, dy) {
                        contentX = Math.max(0, Math.min(contentWidth - width, contentX + dx));
                        contentY = Math.max(0, Math.min(contentHeight - height, contentY + dy));
                    }

                    SelectableText {
                        id: record
                        objectName: "PreviewRecord"
                        width: recordScroller.contentWidth
                        activeFocusOnTab: true
                        selectByKeyboard: true
                        Keys.onPressed: function (event) {
                            // Shift selects, as in any text; bare keys scroll.
                            if (event.modifiers & ~(Qt.ControlModifier | Qt.KeypadModifier)) return;
                            const line = 18;
                            const page = Math.max(line, recordScroller.height - line);
                            const ctrl = event.modifiers & Qt.ControlModifier;
                            switch (event.key) {
                            case Qt.Key_Up: recordScroller.scrollBy(0, -line); break;
                            case Qt.Key_Down: recordScroller.scrollBy(0, line); break;
                            case Qt.Key_Left: recordScroller.scrollBy(-4 * line, 0); break;
                            case Qt.Key_Right: recordScroller.scrollBy(4 * line, 0); break;
                            case Qt.Key_PageUp: recordScroller.scrollBy(0, -page); break;
                            case Qt.Key_PageDown: recordScroller.scrollBy(0, page); break;
                            case Qt.Key_Home:
                                recordScroller.scrollBy(-recordScroller.contentWidth, ctrl ? -recordScroller.contentHeight : 0);
                                break;
                            case Qt.Key_End:
                                recordScroller.scrollBy(recordScroller.contentWidth, ctrl ? recordScroller.contentHeight : 0);
                                break;
                            default: return;
                            }
                            event.accepted = true;
                        }
                        leftPadding: 12
                        rightPadding: 12
                        topPadding: 10
                        bottomPadding: 10
                        wrapMode: TextEdit.NoWrap
                        font.family: "monospace"
                        font.pixelSize: 12
                        color: "#AEB8C4"
                        text: overlay.viewModel ? overlay.viewModel.previewJson : ""
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                CommandButton {
                    objectName: "ClosePreviewButton"
                    variant: "accent"
                    text: "Close"
                    Layout.minimumWidth: 90
                    command: overlay.viewModel ? overlay.viewModel.closePreviewCommand : null
                }
            }
        }
    }
}
