pragma ComponentBehavior: Bound
import QtQuick
import Corvane.Views
import QtQuick.Templates as T

// A drop-down of service records (a RecordListModel): shows `record`, or the
// placeholder while none is chosen (Qt's combo box has none), and reports
// the very record the list holds when the user picks one (`chosen`); the
// owner writes it to the view model, and `record` follows from there. Names
// are outside data and show as plain text.
T.ComboBox {
    id: control

    property RecordListModel records: null
    // The chosen record, as the view model holds it (opaque).
    property var record: undefined
    property string placeholder: ""

    // The tooltip, made only while it shows (on hover, not over the open
    // list), and what a screen reader reads: `accessibleName` when given,
    // else the text shown, else the tooltip; the tooltip is the description.
    property string tip: ""
    property bool tipShown: hovered && !popup.visible
    property string accessibleName: ""

    Accessible.name: accessibleName !== "" ? accessibleName : shownText !== "" ? shownText : tip
    Accessible.description: tip

    CellTip {
        text: control.tip
        shown: control.tipShown
    }

    signal chosen(var record)

    // The list's count is read so that a refilled list finds the record again.
    readonly property int recordIndex: records && records.count >= 0 ? records.indexOf(record) : -1
    readonly property string recordText: records ? records.textOf(record) : ""
    readonly property string shownText: recordText !== "" ? recordText : placeholder

    model: records
    textRole: "name"
    currentIndex: recordIndex
    displayText: recordText
    // Keys and the wheel pick through here too; the view model decides, and
    // the index follows it again.
    onActivated: function (index) {
        if (records) control.chosen(records.at(index));
        currentIndex = Qt.binding(function () { return control.recordIndex; });
    }

    implicitWidth: 200
    implicitHeight: 28
    leftPadding: 8
    rightPadding: 24
    font.family: Theme.fontFamily
    font.pixelSize: Theme.controlFontSize
    hoverEnabled: true

    FocusOutline {
        shown: control.visualFocus
        controlRadius: 6
    }

    indicator: Text {
        x: control.width - width - 8
        y: (control.height - height) / 2
        text: "▾"
        textFormat: Text.PlainText
        color: Theme.textMuted
        font.pixelSize: 11
    }

    contentItem: Text {
        text: control.shownText
        textFormat: Text.PlainText
        font: control.font
        color: control.recordText !== "" ? (control.enabled ? Theme.textPrimary : "#5DFFFFFF") : Theme.textMuted
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        radius: 6
        color: control.hovered && control.enabled ? "#1B212B" : "#151A23"
        border.width: 1
        border.color: control.activeFocus ? Theme.accent : Theme.controlBorder
    }

    popup: ScaledPopup {
        y: control.height + 2
        implicitWidth: Math.max(control.width, 200)
        // The window's overlay is outside the scaled view: take the scale the
        // drop-down is drawn at when the list opens.
        onAboutToShow: {
            const origin = control.mapToItem(null, 0, 0);
            const unit = control.mapToItem(null, 1, 0);
            uiScale = unit.x - origin.x;
        }
        contentItem: ListView {
            clip: true
            implicitHeight: Math.min(contentHeight, 320)
            model: control.popup.visible ? control.records : null
            delegate: control.delegate
            currentIndex: control.highlightedIndex
            boundsBehavior: Flickable.StopAtBounds
            T.ScrollBar.vertical: GridScrollBar {}
        }
    }

    delegate: T.ItemDelegate {
        id: option
        required property int index
        required property string name
        text: name
        width: ListView.view ? ListView.view.width : implicitWidth
        implicitHeight: 26
        leftPadding: 8
        rightPadding: 8
        hoverEnabled: true
        highlighted: control.highlightedIndex === index
        FocusOutline {
            shown: option.visualFocus
            controlRadius: 4
        }
        onClicked: {
            control.popup.close();
            if (control.records) control.chosen(control.records.at(index));
        }
        contentItem: Text {
            text: option.text
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.controlFontSize
            color: Theme.textPrimary
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        background: Rectangle {
            radius: 4
            color: option.highlighted || option.hovered ? "#262B3A"
                 : option.index === control.recordIndex ? "#1B212B" : "transparent"
        }
    }
}
