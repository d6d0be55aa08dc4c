import QtQuick
import Corvane.Views
import QtQuick.Templates as T

// The interface-scale choice: the view model's scale steps as whole
// percentages ("125 %": one form for every culture, as Qt has no percent
// pattern per culture); choosing one sets the view model's scale.
T.ComboBox {
    id: control

    property MainViewModel viewModel: null
    property real uiScale: 1

    function percent(value) { return Math.round(value * 100) + " %"; }

    model: viewModel ? viewModel.uiScaleOptions : []
    function scaleIndex() {
        if (!viewModel) return -1;
        const options = viewModel.uiScaleOptions;
        for (let i = 0; i < options.length; ++i)
            if (Math.abs(options[i] - viewModel.uiScale) < 1e-9) return i;
        return -1;
    }
    currentIndex: scaleIndex()
    // Chosen by the keyboard: Up and Down on the closed drop-down, or Enter
    // on the open list's highlighted step. The view model decides; the shown
    // step follows it again.
    function choose(index) {
        if (viewModel && index >= 0 && index < viewModel.uiScaleOptions.length)
            viewModel.uiScale = viewModel.uiScaleOptions[index];
        currentIndex = Qt.binding(scaleIndex);
    }
    onActivated: function (index) { choose(index); }
    // The list below draws the steps; a delegate here only lets the
    // drop-down count them, which its keys need.
    delegate: Item {}
    displayText: currentIndex >= 0 ? percent(viewModel.uiScaleOptions[currentIndex]) : ""

    implicitWidth: 84
    implicitHeight: 26
    leftPadding: 8
    rightPadding: 24
    font.pixelSize: 12

    hoverEnabled: true

    // The tooltip, made only while it shows (on hover, not over the open
    // list), and what a screen reader reads: the scale shown, the tooltip as
    // the description. (From the view model: a binding that reads
    // displayText while the drop-down is being made leaves it without its
    // current index.)
    property string tip: "Make the whole interface larger on a HiDPI screen"
    property bool tipShown: hovered && !popup.visible

    Accessible.name: viewModel ? percent(viewModel.uiScale) : tip
    Accessible.description: tip

    CellTip {
        text: control.tip
        shown: control.tipShown
    }

    FocusOutline {
        shown: control.visualFocus
        controlRadius: 6
    }

    indicator: Text {
        x: control.width - width - 8
        y: (control.height - height) / 2
        text: "▾"
        color: Theme.textMuted
        font.pixelSize: 11
    }

    contentItem: Text {
        text: control.displayText
        textFormat: Text.PlainText
        font: control.font
        color: Theme.textPrimary
        verticalAlignment: Text.AlignVCenter
    }

    background: Rectangle {
        radius: 6
        color: control.hovered ? "#1B212B" : "#151A23"
        border.width: 1
        border.color: Theme.controlBorder
    }

    popup: ScaledPopup {
        uiScale: control.uiScale
        y: -implicitHeight - 2
        implicitWidth: control.width
        contentItem: ScaleList {
            implicitHeight: contentHeight
            model: control.model
            // Up and Down move the highlight while the list is open.
            currentIndex: control.popup.visible ? control.highlightedIndex : control.currentIndex
            onChosen: function (index) {
                control.popup.close();
                control.choose(index);
            }
        }
    }
}
