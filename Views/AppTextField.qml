import QtQuick
import QtQuick.Templates as T

// The program's one-line text box. A reader names it `accessibleName` when
// that is set (a form line sets its caption there), else by its placeholder.
T.TextField {
    id: control

    property string accessibleName: ""

    Accessible.name: accessibleName !== "" ? accessibleName : placeholderText

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding, 80)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)

    leftPadding: 10
    rightPadding: 10
    topPadding: 6
    bottomPadding: 6
    verticalAlignment: TextInput.AlignVCenter
    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontSize
    color: enabled ? Theme.textPrimary : "#5DFFFFFF"
    selectionColor: Theme.accent
    selectedTextColor: "#FFFFFF"
    placeholderTextColor: Theme.textMuted

    Text {
        x: control.leftPadding
        y: control.topPadding
        width: control.width - control.leftPadding - control.rightPadding
        height: control.height - control.topPadding - control.bottomPadding
        visible: control.text === "" && control.placeholderText !== ""
        text: control.placeholderText
        textFormat: Text.PlainText
        font: control.font
        color: control.placeholderTextColor
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        implicitHeight: 34
        radius: 6
        color: Theme.textBoxBg
        border.width: 1
        border.color: control.activeFocus ? Theme.accent : Theme.controlBorder
    }
}
