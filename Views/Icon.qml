import QtQuick
import QtQuick.Shapes

// One icon of the theme: path data on a 24 x 24 design square, stroked
// (outlines: 2.1 units, round caps and joins) or filled, scaled to the item's
// size (16 x 16 unless set). Shapes are drawn aliased under OpenGL, so the
// shape renders into a multisampled layer.
Item {
    id: icon

    property string path: ""
    property bool filled: false
    property color color: Theme.textPrimary

    implicitWidth: 16
    implicitHeight: 16

    Shape {
        width: 24
        height: 24
        scale: Math.min(icon.width, icon.height) / 24
        transformOrigin: Item.TopLeft
        antialiasing: true
        layer.enabled: true
        layer.samples: 4
        layer.smooth: true

        ShapePath {
            strokeColor: icon.filled ? "transparent" : icon.color
            strokeWidth: icon.filled ? 0 : 2.1
            fillColor: icon.filled ? icon.color : "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg {
                path: icon.path
            }
        }
    }
}
