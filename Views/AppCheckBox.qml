import QtQuick
import QtQuick.Templates as T

// The program's check box: a rounded box, violet with a tick when checked.
T.CheckBox {
    id: control

    // A desktop program: hover states show whatever the platform suggests.
    hoverEnabled: true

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

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)

    padding: 4
    spacing: 8
    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontSize

    FocusOutline {
        shown: control.visualFocus
        controlRadius: 6
    }

    indicator: Rectangle {
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        implicitWidth: 18
        implicitHeight: 18
        radius: 4
        color: control.checked ? Theme.accent : control.hovered ? "#1B212B" : "#151A23"
        border.width: 1
        border.color: control.checked ? Theme.accent : Theme.controlBorder
        opacity: control.enabled ? 1 : 0.4

        Icon {
            anchors.centerIn: parent
            width: 14
            height: 14
            visible: control.checked
            path: "M 5 12.5 L 10 17 L 19 7"
            color: "#FFFFFF"
        }
    }

    contentItem: Text {
        leftPadding: control.indicator.width + control.spacing
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        color: control.enabled ? Theme.textPrimary : "#5DFFFFFF"
        verticalAlignment: Text.AlignVCenter
    }
}
