import QtQuick
import QtQuick.Templates as T

// A tooltip in the program's look. Shown while `visible` says so (usually
// the owner's hovered), after a short delay; the text is plain.
T.ToolTip {
    id: tip

    delay: 600
    timeout: -1
    x: Math.round((parent ? parent.width - implicitWidth : 0) / 2)
    y: parent ? parent.height + 4 : 0
    padding: 6
    leftPadding: 9
    rightPadding: 9
    font.pixelSize: Theme.controlFontSize
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent | T.Popup.CloseOnReleaseOutsideParent

    implicitWidth: Math.min(contentItem.implicitWidth + leftPadding + rightPadding, 460)
    implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding

    contentItem: Text {
        text: tip.text
        textFormat: Text.PlainText
        font: tip.font
        color: Theme.textPrimary
        wrapMode: Text.Wrap
    }

    background: Rectangle {
        radius: 6
        color: "#1B212B"
        border.width: 1
        border.color: Theme.panelBorder
    }
}
