import QtQuick

// The frames table's status cell: the row's status in its colour (red, amber
// or grey), cut at the end, the whole status as tooltip.
Item {
    id: statusCell

    property var rowObject: null

    Text {
        id: statusText
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 6
        verticalAlignment: Text.AlignVCenter
        // (A row the view model has just let go of reads as undefined until
        // the table lays its cells out again.)
        text: statusCell.rowObject ? statusCell.rowObject.status ?? "" : ""
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        textFormat: Text.PlainText
        color: statusCell.rowObject ? statusCell.rowObject.statusBrush ?? Theme.textMuted : Theme.textMuted
        elide: Text.ElideRight
        font.pixelSize: Theme.gridFontSize
    }
    HoverHandler {
        id: hover
    }
    CellTip {
        text: statusText.text
        shown: hover.hovered
    }
}
