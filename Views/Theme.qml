pragma Singleton
import QtQuick

// The program's look in one place: the named brushes, the icon shapes and the
// values of the application-wide styles. The colours are fixed, so a light
// system theme changes nothing. Views refer to these by name; styles that
// belong to one view only stay in that view.
QtObject {
    // Named brushes.
    readonly property color appBg: "#0B0E14"          // window background
    readonly property color panelBg: "#11151D"        // card background
    readonly property color panelBorder: "#222A36"    // card border
    readonly property color textPrimary: "#E6EDF3"    // normal text
    readonly property color textMuted: "#8B949E"      // secondary text, labels, column headers
    readonly property color accent: "#7C5CBF"         // accent buttons, checked toggle buttons
    readonly property color accentHover: "#8E6FD0"    // accent buttons under the pointer
    readonly property color good: "#3FB950"           // positive marks
    readonly property color bad: "#F85149"            // errors and negative marks

    // The font of every text (the application font, carried in the resources),
    // and the window text size. Controls take their font from the style, not
    // from the application, so each sets this family itself.
    readonly property string fontFamily: "Inter"
    readonly property int fontSize: 13
    // Small texts: muted text, link buttons, column headers.
    readonly property int smallFontSize: 11
    readonly property int controlFontSize: 12
    // Section labels: 10.5 units, which a whole pixel size cannot give, so
    // label texts set it in points from the screen's logical density.
    readonly property real labelFontSize: 10.5
    readonly property real labelLetterSpacing: 0.8

    // Keyboard focus: an outline in the accent colour, 1 unit wide (it grows
    // with the interface scale like everything else), drawn 1 unit outside the
    // focused control's own border so it never hides it.
    readonly property color focusOutline: accent
    readonly property int focusOutlineWidth: 1
    readonly property int focusOutlineGap: 1
    // The tables' current row while the table has keyboard focus.
    readonly property color focusedRowBg: "#1E2433"

    // Recent-folders flyout: its scaled content never grows beyond this.
    readonly property int flyoutMaxWidth: 1600
    readonly property int flyoutMaxHeight: 1200

    // Tables: horizontal grid lines only, fixed row and header heights.
    readonly property color gridLine: "#1A212C"
    readonly property int gridRowHeight: 28
    readonly property int gridHeaderHeight: 34
    readonly property int gridFontSize: 12
    readonly property color gridHeaderBg: "#141A23"
    readonly property color gridHeaderBorder: "#222A36"
    readonly property int gridHeaderPadding: 6   // left and right
    readonly property int gridCellPadding: 4     // left and right

    // Text boxes.
    readonly property color textBoxBg: "#0C1017"
    readonly property color controlBorder: "#2A3340"

    // Icons, drawn on a 24 x 24 square: outlines are stroked, FillIcon shapes
    // filled. The outlines are our own drawings.
    readonly property string iconFolder: "M 3 7 A 2 2 0 0 1 5 5 L 9.2 5 L 11.2 7.2 L 19 7.2 A 2 2 0 0 1 21 9.2 L 21 17 A 2 2 0 0 1 19 19 L 5 19 A 2 2 0 0 1 3 17 Z"
    readonly property string iconRecent: "M 5.07 8 A 8 8 0 1 1 4 12 M 4.6 4.2 L 5.07 8 L 8.9 7.4 M 12 7.5 L 12 12 L 15 14"
    readonly property string iconTickList: "M 3 6.5 L 4.5 8 L 7 5 M 3 12.5 L 4.5 14 L 7 11 M 3 18.5 L 4.5 20 L 7 17 M 10.5 6.5 L 21 6.5 M 10.5 12.5 L 21 12.5 M 10.5 18.5 L 21 18.5"
    readonly property string iconSubfolders: "M 6 3 L 6 17 L 13 17 M 6 8 L 13 8 M 13 6 L 19 6 L 19 10 L 13 10 Z M 13 15 L 19 15 L 19 19 L 13 19 Z"
    readonly property string iconScreening: "M 3 8 L 21 8 M 3 16 L 21 16 M 9 5 L 9 11 M 15 13 L 15 19"
    readonly property string iconClear: "M 4 6.5 L 20 6.5 M 9 6.5 L 9 4.5 L 15 4.5 L 15 6.5 M 6 6.5 L 7.2 20 L 16.8 20 L 18 6.5 M 10 10 L 10 16.5 M 14 10 L 14 16.5"
    readonly property string fillIconPlay: "M 8 5.5 L 18.5 12 L 8 18.5 Z"
    readonly property string fillIconStop: "M 7 7 L 17 7 L 17 17 L 7 17 Z"
}
