import QtQuick
import QtQuick.Templates as T

// The scroll bar of the tables: shown only when the content does not fit.
T.ScrollBar {
    id: bar

    policy: T.ScrollBar.AsNeeded
    minimumSize: 0.05
    padding: 2
    visible: size < 1.0
    implicitWidth: orientation === Qt.Vertical ? 10 : 0
    implicitHeight: orientation === Qt.Horizontal ? 10 : 0

    contentItem: Rectangle {
        radius: 3
        color: bar.pressed ? "#4A5566" : bar.hovered ? "#3A4452" : "#2C3440"
    }
}
