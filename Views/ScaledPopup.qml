import QtQuick
import QtQuick.Templates as T

// A drop-down, flyout or tooltip body at the interface scale. Popups sit on the
// window's overlay, outside the scaled view, so they scale themselves by
// `uiScale` from their top left; however large that makes them, they stay
// within Theme.flyoutMaxWidth x Theme.flyoutMaxHeight.
T.Popup {
    id: popup

    property real uiScale: 1

    transformOrigin: T.Popup.TopLeft
    scale: uiScale
    width: Math.min(implicitWidth, Theme.flyoutMaxWidth / uiScale)
    height: Math.min(implicitHeight, Theme.flyoutMaxHeight / uiScale)
    padding: 4

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)

    background: Rectangle {
        radius: 8
        color: Theme.panelBg
        border.width: 1
        border.color: Theme.panelBorder
    }
}
