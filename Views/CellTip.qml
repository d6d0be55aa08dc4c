import QtQuick

// A tooltip made only while `shown`: each tooltip is a popup of its own, and
// controls are many (table cells are made again for every row that comes
// into view and at every regrouping), so each makes its tooltip on hover.
Loader {
    id: lazy

    property string text: ""
    property bool shown: false

    anchors.fill: parent
    active: shown && text !== ""
    sourceComponent: Tip {
        visible: true
    }
    onLoaded: {
        const tip = item as Tip;
        tip.parent = lazy;
        tip.text = Qt.binding(function () { return lazy.text; });
    }
}
