pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T

// The program's button. `variant` picks its style class: "" (plain), "link",
// "accent", "danger", "tool", "recent" or "stop". An icon given by path data
// (Theme.icon*) is drawn before the text in the button's own text colour, so
// it follows the button through every state.
T.Button {
    id: control

    // A desktop program: hover states show whatever the platform suggests.
    hoverEnabled: true

    property string variant: ""
    property string iconPath: ""
    property bool iconFilled: false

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

    readonly property bool isLink: variant === "link"
    readonly property bool isBare: variant === "link" || variant === "tool" || variant === "recent"

    // The text (and icon) colour of the current state.
    readonly property color foreground: {
        if (isLink)
            return !enabled ? "#5A6370" : hovered ? "#B9C6D4" : "#7E8CA0";
        if (!enabled)
            return "#5DFFFFFF";
        switch (variant) {
        case "accent":
        case "stop":
            return "#FFFFFF";
        case "danger":
            return "#FF8A84";
        case "tool":
            return hovered ? Theme.textPrimary : Theme.textMuted;
        default:
            return Theme.textPrimary;
        }
    }
    readonly property color surface: {
        if (isBare)
            return hovered && enabled && !isLink ? "#1B212B" : "transparent";
        switch (variant) {
        case "accent":
            return !enabled ? "#3A3350" : hovered ? Theme.accentHover : Theme.accent;
        case "danger":
            return hovered && enabled ? "#4A2024" : "#3A1A1C";
        case "stop":
            return hovered && enabled ? "#E5484A" : "#D1383A";
        default:
            return hovered && enabled ? "#232B38" : "#1A2029";
        }
    }
    readonly property color border: {
        switch (variant) {
        case "accent":
            return !enabled ? "#3A3350" : hovered ? Theme.accentHover : Theme.accent;
        case "danger":
            return hovered && enabled ? "#9A3A3E" : "#7A2E31";
        case "stop":
            return hovered && enabled ? "#E5484A" : "#D1383A";
        default:
            return hovered && enabled ? "#39424F" : Theme.controlBorder;
        }
    }

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    leftPadding: isLink ? 0 : variant === "tool" ? 7 : variant === "recent" ? 10 : 14
    rightPadding: leftPadding
    topPadding: isLink ? 2 : variant === "tool" ? 6 : variant === "recent" ? 5 : 7
    bottomPadding: topPadding
    spacing: 6

    font.family: Theme.fontFamily
    font.pixelSize: isLink ? Theme.smallFontSize : Theme.fontSize
    font.weight: variant === "accent" || variant === "stop" ? Font.DemiBold : Font.Normal

    HoverHandler {
        cursorShape: control.isLink ? Qt.PointingHandCursor : Qt.ArrowCursor
    }
    FocusOutline {
        shown: control.visualFocus
        controlRadius: control.isLink ? 0 : 6
    }

    // A button wider than its content (a minimum width, a stretched button)
    // centres it; "recent" buttons keep theirs at the left.
    contentItem: Item {
        implicitWidth: children[0].implicitWidth
        implicitHeight: children[0].implicitHeight

        Row {
            x: control.variant === "recent" ? 0 : Math.max(0, Math.round((parent.width - width) / 2))
            anchors.verticalCenter: parent.verticalCenter
            spacing: control.iconPath !== "" && control.text !== "" ? control.spacing : 0

            Icon {
                anchors.verticalCenter: parent.verticalCenter
                visible: control.iconPath !== ""
                width: visible ? 16 : 0
                path: control.iconPath
                filled: control.iconFilled
                color: control.foreground
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                visible: control.text !== ""
                text: control.text
                textFormat: Text.PlainText
                font.family: control.font.family
                font.pixelSize: control.font.pixelSize
                font.weight: control.font.weight
                color: control.foreground
                elide: Text.ElideRight
                // Link buttons underline their text, except while disabled.
                font.underline: control.isLink && control.enabled
            }
        }
    }

    background: Rectangle {
        radius: control.isLink ? 0 : 6
        color: control.surface
        border.width: control.isBare ? 0 : 1
        border.color: control.border
    }
}
