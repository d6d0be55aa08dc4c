import QtQuick
// The module by name: a file loaded by its URL sees the module's C++ types
// (MainViewModel) only through it.
import Corvane.Views
import QtQuick.Window

// The program's only window: the main view inside the scaler. MainWindow (C++)
// creates it hidden, places it, and sets `viewModel` and `uiScale`.
Window {
    id: window

    property MainViewModel viewModel: null
    // The interface scale: the view is laid out in window / uiScale units and
    // drawn uiScale times larger, so a larger scale reflows the view.
    property real uiScale: 1

    title: "Corvane Uploader"
    width: 1280
    height: 800
    minimumWidth: 900
    minimumHeight: 560
    color: Theme.appBg

    Item {
        id: scaler
        objectName: "Scaler"
        width: window.width / window.uiScale
        height: window.height / window.uiScale
        scale: window.uiScale
        transformOrigin: Item.TopLeft

        MainView {
            anchors.fill: parent
            viewModel: window.viewModel
        }
    }
}
