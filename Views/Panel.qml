import QtQuick
import QtQuick.Templates as T

// A bordered panel. `variant` "card" (the default): a card of the main view;
// "segment": the frame around a segmented control's "seg" toggle buttons.
T.Pane {
    id: control

    property string variant: "card"
    readonly property bool isSegment: variant === "segment"

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)

    padding: isSegment ? 2 : 0

    background: Rectangle {
        radius: control.isSegment ? 8 : 10
        color: control.isSegment ? "#0A0D13" : Theme.panelBg
        border.width: 1
        border.color: control.isSegment ? "#1F2632" : Theme.panelBorder
    }
}
