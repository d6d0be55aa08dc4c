import QtQuick
import QtQuick.Templates as T

// The program's toggle button. `variant` "" gives a box that turns violet when
// checked; "seg" a segment of a segmented control (Panel variant "segment"):
// no box until checked, then a filled chip.
T.Button {
    id: control

    // A desktop program: hover states show whatever the platform suggests.
    hoverEnabled: true

    property string variant: ""
    readonly property bool isSeg: variant === "seg"

    // The tooltip, made only while it shows (on hover unless `tipShown` says
    // otherwise), and what a screen reader reads: `accessibleName` where the
    // text is missing or only a symbol, else the text, else the tooltip; the
    // tooltip is the description.
    property string tip: ""
    property bool tipShown: hovered
    property string accessibleName: ""

    Accessible.name: accessibleName !== "" ? accessibleName : text !== "" ? text : tip
    Accessible.description: tip

    CellTip {
        text: control.tip
        shown: control.tipShown
    }

    checkable: true

    readonly property color foreground: {
        if (!enabled)
            return "#5DFFFFFF";
        if (isSeg)
            return checked ? Theme.textPrimary : Theme.textMuted;
        return Theme.textMuted;
    }
    readonly property color surface: {
        if (isSeg)
            return checked ? "#262B3A" : hovered ? "#161C26" : "transparent";
        return checked ? "#2A2140" : hovered ? "#1B212B" : "#151A23";
    }

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    leftPadding: isSeg ? 10 : 11
    rightPadding: leftPadding
    topPadding: 5
    bottomPadding: 5
    font.family: Theme.fontFamily
    font.pixelSize: isSeg ? Theme.fontSize : Theme.controlFontSize

    FocusOutline {
        shown: control.visualFocus
        controlRadius: 6
    }

    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        color: control.foreground
        verticalAlignment: Text.AlignVCenter
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        implicitHeight: control.isSeg ? 28 : 0
        radius: 6
        color: control.surface
        border.width: control.isSeg ? 0 : 1
        border.color: control.checked ? Theme.accent : Theme.panelBorder
    }
}
