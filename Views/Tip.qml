import QtQuick
import QtQuick.Templates as T

// A tooltip in the program's look. Shown while `visible` says so (usually
// the owner's hovered), after a short delay; the text is plain.
// Tooltips sit on the window's overlay, outside the scaled view: each one
// takes on the scale its owner is drawn at when it opens, centred under it.
T.ToolTip {
    id: tip

    // The scale an item is drawn at in the window (the interface scale).
    function drawnScale(item) {
        if (!item)
            return 1;
        const origin = item.mapToItem(null, 0, 0);
        const unit = item.mapToItem(null, 1, 0);
        const s = unit.x - origin.x;
        return s > 0 ? s : 1;
    }
    onAboutToShow: scale = drawnScale(parent)
    transformOrigin: T.Popup.Top

    delay: 600
    timeout: -1
    // Centred under the owner; the owner's units are `scale` times ours.
    x: Math.round((parent ? parent.width - implicitWidth / scale : 0) / 2)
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
