import QtQuick

// The title of an overlay card: size 15, bold, wrapping, plain.
Text {
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    font.family: Theme.fontFamily
    font.pixelSize: 15
    font.weight: Font.Bold
    color: Theme.textPrimary
}
