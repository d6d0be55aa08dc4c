import QtQuick
import QtQuick.Layouts

// One line of a form: the label in a column `labelWidth` wide, then the
// line's field (or a field and its button), given as children, which fill
// the rest of the line. Lines of a form share the label column's width.
RowLayout {
    id: line

    property string label: ""
    property int labelWidth: 96

    spacing: 0

    AppText {
        Layout.preferredWidth: line.labelWidth
        Layout.alignment: Qt.AlignVCenter
        text: line.label
    }
}
