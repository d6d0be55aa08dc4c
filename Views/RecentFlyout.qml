import QtQuick
import Corvane.Views
import QtQuick.Layouts
import QtQuick.Templates as T

// The recent-folders flyout of the toolbar's recent button: below the
// button, right edges aligned, drawn at the interface scale. Each opening
// first asks for the list again (`opening`). An entry's main button picks it
// (the flyout closes first), its "✕" forgets it (the flyout stays).
ScaledPopup {
    id: flyout

    property MainViewModel viewModel: null
    // The button the flyout hangs from.
    property Item anchorButton: null

    signal opening()
    signal picked(int index)
    signal forgotten(int index)
    // Closed with the focus in it (Esc, a pick): the focus goes back to the
    // button it hangs from, whose outline shows when the keyboard was in use.
    signal focusBack(bool byKeyboard)

    // Opened by the keyboard, its first entry shows the focus outline.
    function openBelow(byKeyboard) {
        keyboardOpened = byKeyboard;
        opening();
        place();
        open();
    }
    property bool keyboardOpened: false

    // The flyout takes the keyboard focus while it is open (its first entry,
    // when there is one), so Esc reaches it and closes it.
    focus: true
    function entries() {
        const found = [];
        const items = contentItem.children;
        for (let i = 0; i < items.length; ++i) {
            const entry = items[i] as RecentFolderEntry;
            if (entry) found.push(entry);
        }
        return found;
    }
    onOpened: {
        const found = entries();
        if (found.length > 0) found[0].focusPick(keyboardOpened ? Qt.TabFocusReason : Qt.PopupFocusReason);
    }
    // Esc, a pick or a press outside closes it; the keyboard was in use
    // when it opened by the keyboard or one of its entries had a keyboard
    // focus.
    property bool closingByKeyboard: false
    onAboutToHide: {
        closingByKeyboard = keyboardOpened || entries().some(function (entry) { return entry.keyboardFocus; });
        // A pick starts its own `picked` after the close.
        focusBack(closingByKeyboard);
    }
    // An entry removed: its place's remove button takes the focus (the
    // last one's when the last went), once the list has been made again.
    function refocusAfterForget(index, reason) {
        refocus.index = index;
        refocus.reason = reason;
        refocus.restart();
    }
    Timer {
        id: refocus
        property int index: 0
        property int reason: Qt.OtherFocusReason
        interval: 0
        onTriggered: {
            const found = flyout.entries();
            if (!flyout.opened) return;
            if (found.length > 0) found[Math.min(index, found.length - 1)].focusForget(reason);
            else flyout.contentItem.forceActiveFocus(reason);
        }
    }

    // Room left of the button (in the flyout's own units), set at each
    // opening; the flyout narrows to it when the window is too narrow for
    // its full width at the interface scale, so the right edges stay aligned
    // and none of it leaves the window.
    property real room: 420 + leftPadding + rightPadding

    parent: T.Overlay.overlay
    width: Math.min(implicitWidth, Theme.flyoutMaxWidth / uiScale, room)

    // Placed from the button's scene position when it opens: a binding would
    // not see the button move with the layout or the scale.
    function place() {
        if (!anchorButton || !parent) return;
        const corner = anchorButton.mapToItem(parent, anchorButton.width, anchorButton.height);
        room = Math.max(0, corner.x - 8) / uiScale;
        x = corner.x - width * uiScale;
        y = corner.y + 4 * uiScale;
    }
    padding: 8
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside

    contentWidth: 420
    contentItem: ColumnLayout {
        spacing: 4

        AppText {
            variant: "label"
            text: "Recent"
            Layout.leftMargin: 10
            Layout.bottomMargin: 2
        }
        AppText {
            objectName: "recentPlaceholder"
            variant: "muted"
            text: "Folders you scan appear here."
            visible: !flyout.viewModel || !flyout.viewModel.hasRecentFolders
            Layout.leftMargin: 10
        }
        Repeater {
            model: flyout.viewModel ? flyout.viewModel.recentFolders : null
            delegate: RecentFolderEntry {
                // The flyout's width, however narrow it had to be.
                Layout.fillWidth: true
                Layout.preferredWidth: 0
                onPicked: function (index) {
                    flyout.close();
                    flyout.picked(index);
                }
                onForgotten: function (index) {
                    // The list is made again at once, this entry with it.
                    const owner = flyout;
                    const reason = keyboardFocus ? Qt.TabFocusReason : Qt.PopupFocusReason;
                    owner.forgotten(index);
                    owner.refocusAfterForget(index, reason);
                }
            }
        }
    }
}
