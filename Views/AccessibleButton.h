#pragma once

class QObject;
class QQuickItem;
class QQuickWindow;

namespace Corvane::App::Views {

// Installs, once per process, the views' accessibility interfaces: every
// text (put in the tree, read by its text, its changes told), panels and
// overlay cards (a card, marked `readAsDialog`, as a dialog named by its
// title), the token box (marked `readAsPasswordBox`), and the pressable
// controls: every Qt Quick Templates button (push, tool, toggle, check box,
// list entry) and drop-down. It reports what Qt 6.4's own
// interface leaves out for these controls: a disabled control as disabled
// (neither enabled nor sensitive to an AT-SPI reader), a checkable button as
// checkable with its checked state, and a control beneath the window's modal
// item (SetModalItem) as not showing, with no actions. Name, description and
// role are those the control's Accessible attached object holds (the role
// the control's type gives when nothing set one); place and parent as Qt
// has them. A change of the enabled state is announced to the reader. UI
// thread, after the application object exists.
void InstallAccessibleButtons();

// The Accessible attached object of `item` that QML's `Accessible.*`
// bindings write and Qt's controls give their role to, or null when the
// item has none (it is then not in the accessibility tree).
QObject* AccessibleAttached(const QObject* item);

// The item that holds `window` modally (an open overlay), or null when none
// does. While one is set, nothing of the window's content outside it is
// offered to assistive tools (drop-downs and popups above it are): buttons
// and drop-downs read as not showing and take no action, texts and panels
// read as not showing, and every other item in the tree (text boxes, scroll
// bars) leaves it until it goes, also items made or Accessible objects made
// meanwhile.
void SetModalItem(QQuickWindow* window, QQuickItem* item);
QQuickItem* ModalItem(const QQuickWindow* window);
// Whether `item` lies beneath its window's modal item.
bool BeneathModalItem(const QQuickItem* item);

}  // namespace Corvane::App::Views
