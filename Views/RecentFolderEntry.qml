import QtQuick
import Corvane.Views
import QtQuick.Layouts

// One entry of the recent-folders flyout: a button with the entry's title,
// location (shortened at whole folders) and detail, its folders as tooltip;
// and the remove button.
Item {
    id: entry

    required property int index
    required property string title
    required property string location
    required property string detail
    required property string tip

    signal picked(int index)
    signal forgotten(int index)

    function focusPick(reason) { pick.forceActiveFocus(reason); }
    function focusForget(reason) { forget.forceActiveFocus(reason); }
    // One of its buttons has the focus by the keyboard.
    readonly property bool keyboardFocus: pick.visualFocus || forget.visualFocus

    implicitWidth: 420
    implicitHeight: pick.implicitHeight

    RowLayout {
        anchors.fill: parent
        spacing: 0

        AppButton {
            id: pick
            objectName: "recentPick"
            variant: "recent"
            Layout.fillWidth: true
            onClicked: entry.picked(entry.index)
            accessibleName: entry.title
            tip: entry.tip
            contentItem: ColumnLayout {
                spacing: 1
                Text {
                    Layout.fillWidth: true
                    text: entry.title
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                    elide: Text.ElideRight
                }
                Text {
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    color: Theme.textMuted
                    font.pixelSize: 11
                    text: PathTrim.elide(entry.location, font, width)
                }
                Text {
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    color: Theme.textMuted
                    font.pixelSize: 11
                    text: entry.detail
                    elide: Text.ElideRight
                }
            }
        }
        AppButton {
            id: forget
            objectName: "recentForget"
            variant: "tool"
            text: "✕"
            font.pixelSize: 11
            Layout.alignment: Qt.AlignVCenter
            onClicked: entry.forgotten(entry.index)
            accessibleName: "Remove " + entry.title + " from the list"
            tip: "Remove from this list (the folder is not touched)"
        }
    }
}
