import QtQuick

// The body text of an overlay card: wrapping, plain, in the cards' text grey.
Text {
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontSize
    color: "#C9D3DD"
}
