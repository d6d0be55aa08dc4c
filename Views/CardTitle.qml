import QtQuick

// The title of an overlay card: size 15, bold, wrapping, plain. A reader
// meets it as the card's heading (and the card by its name).
Text {
    Accessible.role: Accessible.Heading
    Accessible.name: text
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    font.family: Theme.fontFamily
    font.pixelSize: 15
    font.weight: Font.Bold
    color: Theme.textPrimary
}
