import QtQuick

// A read-only text the user can select with the mouse and copy. Always plain:
// outside data never turns into markup or fetches images. A reader reads it
// by its text.
TextEdit {
    Accessible.name: text
    Accessible.readOnly: true
    readOnly: true
    selectByMouse: true
    persistentSelection: false
    textFormat: TextEdit.PlainText
    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontSize
    color: Theme.textPrimary
    selectionColor: Theme.accent
    selectedTextColor: "#FFFFFF"
}
