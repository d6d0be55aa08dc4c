import QtQuick
import Corvane.Views

// The API-token box: every character shows as a bullet (U+2022), nothing can
// be copied or dragged out (a password-mode text input refuses both), and no
// accessibility client reads the token: Qt gives a password field's real
// text to screen readers, so the text input stays out of the accessibility
// tree and the box shows itself as an empty password field instead.
Item {
    id: box

    // Not named `text`: an accessibility client reads a "text" property of
    // an editable-text item as its value.
    property string token: ""
    property string placeholderText: ""
    readonly property TextInput input: field
    // Read by assistive tools as a password box named by the placeholder,
    // standing for `input`, whose text they never get.
    readonly property bool readAsPasswordBox: true

    // The user changed the text (each keystroke, a paste, a deletion).
    signal tokenEdited(string token)

    implicitWidth: field.implicitWidth
    implicitHeight: field.implicitHeight

    Accessible.role: Accessible.EditableText
    Accessible.passwordEdit: true
    Accessible.name: placeholderText
    Accessible.focusable: true
    // The box stands for its input, which stays out of the tree: the focus
    // in the input is the box's.
    Accessible.focused: field.activeFocus

    AppTextField {
        id: field
        objectName: "tokenInput"
        anchors.fill: parent
        echoMode: TextInput.Password
        passwordCharacter: "\u2022"
        passwordMaskDelay: 0
        inputMethodHints: Qt.ImhHiddenText | Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
        placeholderText: box.placeholderText
        text: box.token
        onTextEdited: box.tokenEdited(text)
        Accessible.ignored: true
    }
}
