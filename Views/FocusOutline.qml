import QtQuick

// The keyboard focus outline of a control: a line in Theme.focusOutline just
// outside the control's own border (its corners follow the control's
// `radius`), shown while `shown` says so: the control's visualFocus, which
// is true for focus by the keyboard and not for a click. Declared as a child
// of the control, over its whole area.
Rectangle {
    property bool shown: false
    // The control's own corner radius.
    property real controlRadius: 0

    readonly property real reach: Theme.focusOutlineGap + Theme.focusOutlineWidth

    anchors.fill: parent
    anchors.margins: -reach
    radius: controlRadius > 0 ? controlRadius + reach : 0
    color: "transparent"
    border.width: Theme.focusOutlineWidth
    border.color: Theme.focusOutline
    visible: shown
    z: 10
}
