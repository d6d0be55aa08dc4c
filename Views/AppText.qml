import QtQuick
import QtQuick.Window

// Text in the program's styles. `variant`: "" (window text), "muted"
// (secondary text) or "label" (a section label: semibold, spaced, 10.5 units).
// Texts are plain: outside data never turns into markup.
Text {
    id: label

    property string variant: ""

    // Sizes are in device-independent units. A label's 10.5 is not a whole
    // pixel size, so every size is set in points from the screen's logical
    // density (at 96 dots per inch 13 units are 9.75 points).
    readonly property real unitsPerPoint: (Screen.logicalPixelDensity > 0 ? Screen.logicalPixelDensity * 25.4 : 96) / 72
    readonly property real size: variant === "label" ? Theme.labelFontSize
                               : variant === "muted" ? Theme.smallFontSize : Theme.fontSize

    textFormat: Text.PlainText
    color: variant === "" ? Theme.textPrimary : Theme.textMuted
    font.pointSize: size / unitsPerPoint
    font.weight: variant === "label" ? Font.DemiBold : Font.Normal
    font.letterSpacing: variant === "label" ? Theme.labelLetterSpacing : 0
}
