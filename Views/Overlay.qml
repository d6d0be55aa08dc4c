import QtQuick

// The frame of a modal overlay of the main view: a backdrop over the whole
// view, present only while `shown`. It takes every press, wheel turn and
// hover that what it holds does not take, so nothing beneath can be clicked,
// scrolled or show a tooltip while the overlay is up; a press on it raises
// backdropPressed and does nothing else. What it holds (a card) is declared
// as its children and lies over the backdrop.
Rectangle {
    id: backdrop

    property bool shown: false

    signal backdropPressed()

    visible: shown
    color: "#B0000000"

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onPressed: backdrop.backdropPressed()
        onWheel: function (wheel) { wheel.accepted = true; }
    }
}
