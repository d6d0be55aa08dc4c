import QtQuick
import QtQuick.Templates as T

// One item of a ListBox: rounded, 1 unit apart from its neighbours.
T.ItemDelegate {
    id: control

    // A desktop program: hover states show whatever the platform suggests.
    hoverEnabled: true

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    // The 1-unit margin above and below lies outside the drawn item.
    topInset: 1
    bottomInset: 1
    leftPadding: 8
    rightPadding: 8
    topPadding: 4 + topInset
    bottomPadding: 4 + bottomInset
    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontSize

    FocusOutline {
        shown: control.visualFocus
        controlRadius: 6
    }

    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        color: Theme.textPrimary
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        radius: 6
        color: control.highlighted ? "#262B3A" : control.hovered ? "#1B212B" : "transparent"
    }
}
