import QtQuick

// The card of an overlay: a `card` panel centred in its backdrop, of a fixed
// width, growing with its content (up to `maximumHeight` when that is set),
// or of a fixed height when `fixedHeight` is set. It never grows with the window. Its one child
// (a layout) fills the padded area. A reader meets it (as it takes the
// focus) as a dialog named by its title, the CardTitle within it.
Panel {
    id: card

    // Qt's controls set a panel's Accessible role back to a pane once a
    // reader listens: the views' interface reads the card as a dialog by
    // this mark.
    readonly property bool readAsDialog: true

    Accessible.role: Accessible.Dialog
    Accessible.name: titleIn(contentItem)

    function titleIn(item: Item): string {
        for (let i = 0; i < item.children.length; ++i) {
            const title = item.children[i] as CardTitle;
            if (title !== null)
                return title.text;
            const inner = titleIn(item.children[i]);
            if (inner !== "")
                return inner;
        }
        return "";
    }

    property real maximumHeight: -1
    property real fixedHeight: -1

    anchors.centerIn: parent
    padding: 20
    height: fixedHeight >= 0 ? fixedHeight : maximumHeight >= 0 ? Math.min(implicitHeight, maximumHeight) : implicitHeight
}
