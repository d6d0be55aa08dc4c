import QtQuick

// The info mark "ⓘ" of the banners, drawn: the window's fonts lack the sign.
Icon {
    implicitWidth: 15
    implicitHeight: 15
    color: "#7FB2D8"
    // A ring, the stem and the dot (a zero-length stroke with round caps).
    path: "M 12 2.5 A 9.5 9.5 0 1 1 11.99 2.5 Z M 12 10.8 L 12 17 M 12 7.2 L 12 7.21"
}
