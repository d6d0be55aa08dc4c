import QtQuick

// The card of an overlay: a `card` panel centred in its backdrop, of a fixed
// width, growing with its content (up to `maximumHeight` when that is set),
// or of a fixed height when `fixedHeight` is set. It never grows with the window. Its one child
// (a layout) fills the padded area.
Panel {
    id: card

    property real maximumHeight: -1
    property real fixedHeight: -1

    anchors.centerIn: parent
    padding: 20
    height: fixedHeight >= 0 ? fixedHeight : maximumHeight >= 0 ? Math.min(implicitHeight, maximumHeight) : implicitHeight
}
