import QtQuick

// One declared column of a DataGrid: its header, the role of the row it
// shows, the role it sorts by (none: the header does not sort), for numbers
// the decimals and a suffix, its start and minimum widths, and optionally a
// cell template (a component with a `rowObject` property, and optionally a
// `dataContext` one for the grid's) in place of text.
// A `fill` column takes the room the others leave (never less than its
// width).
QtObject {
    property string title: ""
    property string role: ""
    property string sortRole: ""
    property int decimals: -1
    property string suffix: ""
    property real width: 100
    property real minimumWidth: 0
    property bool fill: false
    property Component cell: null
}
