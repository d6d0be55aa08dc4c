import QtQuick
import QtQuick.Layouts

// One line of a form: the label in a column `labelWidth` wide, then the
// line's field (or a field and its button), given as children, which fill
// the rest of the line. Lines of a form share the label column's width.
// The line's text boxes are read by the label, as a reader meets them.
RowLayout {
    id: line

    property string label: ""
    property int labelWidth: 96

    spacing: 0

    Component.onCompleted: nameBoxesIn(line)

    function nameBoxesIn(item: Item) {
        for (let i = 0; i < item.children.length; ++i) {
            const box = item.children[i] as AppTextField;
            if (box === null)
                nameBoxesIn(item.children[i]);
            else if (box.accessibleName === "")
                box.accessibleName = Qt.binding(() => line.label);
        }
    }

    AppText {
        Layout.preferredWidth: line.labelWidth
        Layout.alignment: Qt.AlignVCenter
        text: line.label
    }
}
