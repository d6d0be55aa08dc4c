#include "Views/AccessibleButton.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QCoreApplication>
#include <QHash>
#include <QKeyEvent>
#include <QMetaType>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqml.h>

#include "Views/AccessibleTable.h"

namespace Corvane::App::Views {

// Tells readers about a shown text's changes: a new text is a new name, and
// a text that shows or hides (an error after a click, a status) shows or
// hides in the tree, as a live region of a web page would.
class TextNews : public QObject {
  Q_OBJECT

 public:
  static TextNews& Instance() {
    static TextNews news;
    return news;
  }

  void Follow(QQuickItem* text) {
    const QMetaObject* type = text->metaObject();
    const int changed = type->indexOfSignal("textChanged(QString)");
    if (changed >= 0)
      QObject::connect(text, type->method(changed), this, metaObject()->method(metaObject()->indexOfSlot("Renamed()")));
    QObject::connect(text, &QQuickItem::visibleChanged, this, &TextNews::ShownOrHidden);
  }

 public slots:
  void Renamed() {
    auto* text = qobject_cast<QQuickItem*>(sender());
    if (text == nullptr || !QAccessible::isActive()) return;
    QAccessibleEvent event(text, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
  }
  void ShownOrHidden() {
    auto* text = qobject_cast<QQuickItem*>(sender());
    if (text == nullptr || !QAccessible::isActive()) return;
    QAccessibleEvent event(text, text->isVisible() ? QAccessible::ObjectShow : QAccessible::ObjectHide);
    QAccessible::updateAccessibility(&event);
  }
};

namespace {

// The function that finds (or makes) an item's Accessible object.
QQmlAttachedPropertiesFunc AttachFunction() {
  static QQmlAttachedPropertiesFunc attach = nullptr;
  if (attach == nullptr) {
    const QMetaObject* type = QMetaType::fromName("QQuickAccessibleAttached*").metaObject();
    if (type != nullptr) attach = qmlAttachedPropertiesFunction(nullptr, type);
  }
  return attach;
}

bool Flag(const QObject* object, const char* name) { return object != nullptr && object->property(name).toBool(); }

// The role a control's own type gives it, as Qt's controls report it once a
// reader is active: for a control whose attached object holds no role (none
// was set yet, or no reader is listening).
QAccessible::Role TypeRole(const QQuickItem* item) {
  if (item->inherits("QQuickComboBox")) return QAccessible::ComboBox;
  if (item->inherits("QQuickRadioButton") || item->inherits("QQuickRadioDelegate")) return QAccessible::RadioButton;
  if (item->inherits("QQuickCheckBox") || item->inherits("QQuickCheckDelegate") || Flag(item, "checkable"))
    return QAccessible::CheckBox;
  if (item->inherits("QQuickItemDelegate")) return QAccessible::ListItem;
  return QAccessible::Button;
}

// Popups (drop-down lists, flyouts) lie over the whole window, above any
// overlay of the view.
bool InPopup(const QQuickItem* item) {
  for (const QQuickItem* up = item; up != nullptr; up = up->parentItem())
    if (up->inherits("QQuickOverlay") || up->inherits("QQuickPopupItem")) return true;
  return false;
}

QHash<const QQuickWindow*, QPointer<QQuickItem>>& ModalItems() {
  static QHash<const QQuickWindow*, QPointer<QQuickItem>> items;
  return items;
}

// The Accessible objects of the text boxes and scroll bars left out of a
// window's tree while its modal item is up (they keep Qt's own interface,
// which has no other way to read as not showing).
QHash<const QQuickWindow*, QList<QPointer<QObject>>>& LeftOut() {
  static QHash<const QQuickWindow*, QList<QPointer<QObject>>> boxes;
  return boxes;
}

void LeaveOutBeneath(QQuickItem* item, QList<QPointer<QObject>>& leftOut);

// Whether `item` is in the accessibility tree: it has an Accessible object
// and is not left out of the tree.
bool InTree(const QQuickItem* item) {
  const QObject* attached = AccessibleAttached(item);
  return attached != nullptr && !attached->property("ignored").toBool();
}

// What the views' own interfaces share: an item read as one whole (what it
// draws inside is not read apart), placed where Qt's tree has it.
class AccessibleLeaf : public QAccessibleObject {
 public:
  explicit AccessibleLeaf(QQuickItem* item) : QAccessibleObject(item) {}

  QQuickItem* Item() const { return static_cast<QQuickItem*>(object()); }

  QWindow* window() const override { return Item()->window(); }

  // The nearest ancestor in the tree (a table's cell for a row control);
  // the window itself above its content.
  QAccessibleInterface* parent() const override {
    if (QAccessibleInterface* cell = AccessibleCellHolding(Item())) return cell;
    QQuickWindow* window = Item()->window();
    QQuickItem* content = window != nullptr ? window->contentItem() : nullptr;
    for (QQuickItem* up = Item()->parentItem(); up != nullptr; up = up->parentItem()) {
      if (up == content) return QAccessible::queryAccessibleInterface(window);
      if (InTree(up)) return QAccessible::queryAccessibleInterface(up);
    }
    return nullptr;
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }

  // On the screen, at the interface scale the item is drawn at.
  QRect rect() const override {
    QQuickItem* item = Item();
    if (item->window() == nullptr) return {};
    const QRectF scene = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return {item->window()->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize()};
  }

 protected:
  // Not shown to a reader: hidden, transparent, left out, or beneath an
  // open overlay.
  bool Hidden() const {
    QQuickItem* item = Item();
    QQuickWindow* window = item->window();
    return window == nullptr || !window->isVisible() || !item->isVisible() || qFuzzyIsNull(item->opacity()) ||
           Flag(AccessibleAttached(item), "ignored") || BeneathModalItem(item);
  }
  bool Offscreen() const {
    QQuickItem* item = Item();
    QQuickWindow* window = item->window();
    return window != nullptr && !QRect(QPoint(), window->size())
                                     .intersects(item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toRect());
  }
};

// A text the views show (a title, a message, a caption, a count, a status):
// read by its Accessible name when one was given, else by the text itself,
// as a static text (or the role set on it: a card's title is a heading).
// An empty text reads as not showing: there is nothing to read.
class AccessibleText : public AccessibleLeaf {
 public:
  using AccessibleLeaf::AccessibleLeaf;

  QString text(QAccessible::Text kind) const override {
    const QObject* attached = AccessibleAttached(Item());
    if (kind == QAccessible::Name) {
      const QString name = attached != nullptr ? attached->property("name").toString() : QString();
      return name.isEmpty() ? Item()->property("text").toString() : name;
    }
    if (kind == QAccessible::Description && attached != nullptr) return attached->property("description").toString();
    return {};
  }

  QAccessible::Role role() const override {
    const QObject* attached = AccessibleAttached(Item());
    const int role = attached != nullptr ? attached->property("role").toInt() : 0;
    return role == QAccessible::NoRole || role == QAccessible::Client ? QAccessible::StaticText
                                                                        : QAccessible::Role(role);
  }

  QAccessible::State state() const override {
    QAccessible::State state;
    state.invisible = Hidden() || Item()->property("text").toString().isEmpty();
    state.offscreen = Offscreen();
    state.readOnly = true;
    return state;
  }
};

// Whether `item` is a card of an overlay, marked `readAsDialog` (its
// Accessible role does not hold: Qt's controls set a panel's back to a pane
// once a reader listens).
bool IsCard(const QQuickItem* item) { return item->metaObject()->indexOfProperty("readAsDialog") >= 0; }

// The items in the tree just under `item`: the nearest descendants in it,
// in the order of the item tree.
void ChildrenInTree(const QQuickItem* item, QList<QQuickItem*>& found) {
  for (QQuickItem* child : item->childItems()) {
    if (InTree(child))
      found << child;
    else
      ChildrenInTree(child, found);
  }
}

// A panel of the view, or a card of an overlay (IsCard): read in its role
// (a card as a dialog) by the name its Accessible object holds (a card's is
// its title), holding what it shows, and focused only while it holds the
// focus itself (as a card does once it opens), not while a control inside
// it does. Qt's own interface reads a panel as a plain pane whatever role it
// was given, and as focused whenever the focus is anywhere in it.
class AccessibleCard : public AccessibleLeaf {
 public:
  using AccessibleLeaf::AccessibleLeaf;

  QAccessibleInterface* child(int index) const override {
    const QList<QQuickItem*> children = Children();
    return index >= 0 && index < children.size() ? QAccessible::queryAccessibleInterface(children.at(index)) : nullptr;
  }
  int childCount() const override { return int(Children().size()); }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return child != nullptr ? int(Children().indexOf(qobject_cast<QQuickItem*>(child->object()))) : -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    const QList<QQuickItem*> children = Children();
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
      QAccessibleInterface* child = QAccessible::queryAccessibleInterface(*it);
      if (child != nullptr && !child->state().invisible && child->rect().contains(x, y)) return child;
    }
    return nullptr;
  }

  QString text(QAccessible::Text kind) const override {
    const QObject* attached = AccessibleAttached(Item());
    if (attached == nullptr) return {};
    if (kind == QAccessible::Name) return attached->property("name").toString();
    if (kind == QAccessible::Description) return attached->property("description").toString();
    return {};
  }
  QAccessible::Role role() const override {
    if (IsCard(Item())) return QAccessible::Dialog;
    const QObject* attached = AccessibleAttached(Item());
    const int role = attached != nullptr ? attached->property("role").toInt() : 0;
    return role == QAccessible::NoRole || role == QAccessible::Client ? QAccessible::Pane : QAccessible::Role(role);
  }
  QAccessible::State state() const override {
    QAccessible::State state;
    state.invisible = Hidden();
    state.offscreen = Offscreen();
    state.modal = role() == QAccessible::Dialog;
    state.focusable = state.modal;
    QQuickWindow* window = Item()->window();
    state.focused = window != nullptr && window->activeFocusItem() == Item();
    return state;
  }

 private:
  QList<QQuickItem*> Children() const {
    QList<QQuickItem*> children;
    ChildrenInTree(Item(), children);
    return children;
  }
};

// A box that stands for a password input kept out of the tree (the token
// box, marked by a `readAsPasswordBox` property): an editable password text
// named by its placeholder, focused while its input is, whose text reads
// empty, so no reader learns the secret or its length. Qt's own interface
// reads a password box with no name at all (its Accessible object hides
// the name of a password edit).
class AccessiblePasswordBox : public AccessibleLeaf, public QAccessibleTextInterface {
 public:
  using AccessibleLeaf::AccessibleLeaf;

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return AccessibleLeaf::interface_cast(type);
  }

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Name) return Item()->property("placeholderText").toString();
    return {};
  }
  QAccessible::Role role() const override { return QAccessible::EditableText; }
  QAccessible::State state() const override {
    QAccessible::State state;
    state.invisible = Hidden();
    state.offscreen = Offscreen();
    state.disabled = !Item()->isEnabled();
    state.editable = true;
    state.passwordEdit = true;
    state.focusable = true;
    state.focused = Item()->hasActiveFocus() || Flag(AccessibleAttached(Item()), "focused");
    return state;
  }

  // Nothing of the text is told.
  void selection(int, int* start, int* end) const override { *start = *end = 0; }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  QString text(int, int) const override { return {}; }
  int characterCount() const override { return 0; }
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int, int* start, int* end) const override {
    *start = *end = 0;
    return {};
  }
};

class AccessibleButton : public AccessibleLeaf, public QAccessibleActionInterface {
 public:
  explicit AccessibleButton(QQuickItem* item) : AccessibleLeaf(item) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
    return AccessibleLeaf::interface_cast(type);
  }

  QString text(QAccessible::Text kind) const override {
    const QObject* attached = AccessibleAttached(Item());
    if (attached == nullptr) return {};
    if (kind == QAccessible::Name) return attached->property("name").toString();
    if (kind == QAccessible::Description) return attached->property("description").toString();
    // A drop-down named after its row and column ("Location for M42") still
    // tells what it shows.
    if (kind == QAccessible::Value && role() == QAccessible::ComboBox) {
      // (A record choice shows its placeholder while nothing is chosen.)
      const QVariant shown = Item()->property("shownText");
      return shown.isValid() ? shown.toString() : Item()->property("displayText").toString();
    }
    return {};
  }

  QAccessible::Role role() const override {
    const QObject* attached = AccessibleAttached(Item());
    const int role = attached != nullptr ? attached->property("role").toInt() : 0;
    return role != QAccessible::NoRole ? QAccessible::Role(role) : TypeRole(Item());
  }

  QAccessible::State state() const override {
    QQuickItem* item = Item();
    const QObject* attached = AccessibleAttached(item);
    QAccessible::State state;
    state.invisible = Hidden();
    state.offscreen = Offscreen();
    state.disabled = !item->isEnabled();
    state.focusable = item->activeFocusOnTab();
    state.focused = item->hasActiveFocus();
    state.pressed = Flag(item, "pressed");
    state.checkable = Flag(item, "checkable") || role() == QAccessible::CheckBox;
    state.checked = state.checkable && Flag(item, "checked");
    if (role() == QAccessible::ComboBox) {
      state.expandable = true;
      const QObject* popup = item->property("popup").value<QObject*>();
      state.expanded = Flag(popup, "visible");
    }
    state.defaultButton = Flag(attached, "defaultButton");
    return state;
  }

  // A disabled control, or one beneath an open overlay, takes no action.
  QStringList actionNames() const override {
    if (!Item()->isEnabled() || BeneathModalItem(Item())) return {};
    QStringList names{pressAction()};
    if (Flag(Item(), "checkable") || role() == QAccessible::CheckBox) names << toggleAction();
    return names;
  }
  // Pressing or toggling from a reader does what Space does on the control
  // (a drop-down opens its list).
  void doAction(const QString& name) override {
    QPointer<QQuickItem> item = Item();
    if (!actionNames().contains(name)) return;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(item, &press);
    if (!item) return;
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(item, &release);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

// Controls read through the views' own interface, which reads them as not
// showing beneath an open overlay and refuses their actions there.
bool Pressable(const QObject* object) {
  return object->inherits("QQuickAbstractButton") || object->inherits("QQuickComboBox");
}

// Whether an item is read as one whole, so the texts it draws inside (a
// button's caption, a text box's placeholder) are not read apart.
bool ReadWhole(const QObject* object) {
  return Pressable(object) || object->inherits("QQuickTextInput") || object->inherits("QQuickTextEdit");
}

// Items the views' own interfaces read, which read as not showing beneath
// the modal item themselves (no need to leave the tree, and each leaving
// is an event a reader must take): controls, texts, panels and cards, the
// password box.
bool ReadLive(const QQuickItem* item) {
  return Pressable(item) || item->inherits("QQuickText") || item->inherits("QQuickPane") || IsCard(item) ||
         item->metaObject()->indexOfProperty("readAsPasswordBox") >= 0;
}

void LeaveOutBeneath(QQuickItem* item, QList<QPointer<QObject>>& leftOut) {
  // Every item in the tree beneath the modal item leaves it (text boxes,
  // scroll bars, whatever their role), but the items that hold the modal
  // item (the view around it) and those the views' own interfaces read as
  // not showing there.
  QQuickItem* modal = ModalItem(item->window());
  if (!ReadLive(item) && BeneathModalItem(item) && (modal == nullptr || !item->isAncestorOf(modal))) {
    QObject* attached = AccessibleAttached(item);
    if (attached != nullptr && !attached->property("ignored").toBool()) {
      attached->setProperty("ignored", true);
      leftOut << attached;
    }
  }
  for (QQuickItem* child : item->childItems()) LeaveOutBeneath(child, leftOut);
}

// Leaves out what came into the tree beneath `window`'s modal item since it
// was set: items made since (rows, a loaded panel) and the Accessible
// objects Qt's controls make once a reader starts listening. Once per turn
// of the event loop.
void LeaveOutLater(QQuickWindow* window) {
  static QSet<const QQuickWindow*> pending;
  if (window == nullptr || ModalItem(window) == nullptr || pending.contains(window)) return;
  pending.insert(window);
  QTimer::singleShot(0, window, [window] {
    pending.remove(window);
    if (ModalItem(window) != nullptr) LeaveOutBeneath(window->contentItem(), LeftOut()[window]);
  });
}

QSet<const QQuickItem*>& Watched() {
  static QSet<const QQuickItem*> items;
  return items;
}

// Puts every text under `item` in the accessibility tree (Qt 6.4 leaves a
// text out unless something made its Accessible object), now and as items
// are made under it later; texts inside a control or text box are read as
// part of it.
void OfferTexts(QQuickItem* item) {
  if (Watched().contains(item)) return;
  Watched().insert(item);
  QObject::connect(item, &QObject::destroyed, [item] { Watched().remove(item); });
  QObject::connect(item, &QQuickItem::childrenChanged, item, [item] {
    if (!ReadWhole(item))
      for (QQuickItem* child : item->childItems()) OfferTexts(child);
    LeaveOutLater(item->window());
  });
  if (item->inherits("QQuickText")) {
    if (QQmlAttachedPropertiesFunc attach = AttachFunction()) qmlAttachedPropertiesObject(item, attach, true);
    TextNews::Instance().Follow(item);
  }
  if (ReadWhole(item)) return;
  for (QQuickItem* child : item->childItems()) OfferTexts(child);
}

// A focus that lands on an item left out of the tree (the token box's own
// input, which no reader may read) is told on the nearest item in the tree
// that stands for it: the first ancestor in the tree, when it says it is
// focusable.
void TellFocusOfStandIn(QQuickWindow* window) {
  if (!QAccessible::isActive()) return;
  QQuickItem* focus = window->activeFocusItem();
  if (focus == nullptr || InTree(focus)) return;
  for (QQuickItem* up = focus->parentItem(); up != nullptr && up != window->contentItem(); up = up->parentItem()) {
    if (!InTree(up)) continue;
    if (Flag(AccessibleAttached(up), "focusable")) {
      QAccessibleEvent event(up, QAccessible::Focus);
      QAccessible::updateAccessibility(&event);
    }
    return;
  }
}

// What the views offer readers in `window`, set up once: its texts, and the
// focus told on a stand-in.
void ReadWindow(QQuickWindow* window) {
  static QSet<const QQuickWindow*> read;
  if (window == nullptr || read.contains(window)) return;
  read.insert(window);
  QObject::connect(window, &QObject::destroyed, [window] { read.remove(window); });
  OfferTexts(window->contentItem());
  QObject::connect(window, &QQuickWindow::activeFocusItemChanged, window, [window] {
    // After Qt told the focus on the item itself.
    QTimer::singleShot(0, window, [window] { TellFocusOfStandIn(window); });
  });
}

// Once a reader starts listening, Qt's controls make their Accessible
// objects; those beneath an open overlay leave the tree.
class ReaderStarts : public QAccessible::ActivationObserver {
 public:
  void accessibilityActiveChanged(bool active) override {
    if (!active) return;
    QTimer::singleShot(0, qApp, [] {
      for (auto it = ModalItems().cbegin(); it != ModalItems().cend(); ++it)
        if (it.value()) LeaveOutLater(const_cast<QQuickWindow*>(it.key()));
    });
  }
};

QAccessibleInterface* ButtonFactory(const QString&, QObject* object) {
  // A reader reaches the window first: its texts join the tree then (Qt
  // makes the window's own interface), once Qt has made it: what joins the
  // tree is told to the reader, who asks for the window again.
  if (auto* window = qobject_cast<QQuickWindow*>(object)) {
    QTimer::singleShot(0, window, [window] { ReadWindow(window); });
    return nullptr;
  }
  auto* item = qobject_cast<QQuickItem*>(object);
  if (item != nullptr && object->inherits("QQuickText")) return new AccessibleText(item);
  // Qt asks as the item's Accessible object is made, before QML set its
  // role: the password box is known by the property that marks it.
  if (item != nullptr && object->metaObject()->indexOfProperty("readAsPasswordBox") >= 0)
    return new AccessiblePasswordBox(item);
  if (item != nullptr && (object->inherits("QQuickPane") || IsCard(item))) return new AccessibleCard(item);
  // Every button and drop-down, whether or not its Accessible object exists
  // yet: Qt asks once per item (often while the Accessible object is being
  // made) and keeps the answer for the item's life, and this interface
  // reads the Accessible object afresh each time.
  if (item == nullptr || !Pressable(object)) return nullptr;
  QObject::connect(item, &QQuickItem::enabledChanged, item, [item] {
    QAccessible::State changed;
    changed.disabled = true;
    QAccessibleStateChangeEvent event(item, changed);
    QAccessible::updateAccessibility(&event);
  });
  return new AccessibleButton(item);
}

}  // namespace

QObject* AccessibleAttached(const QObject* item) {
  // QML's own Accessible object, as `Accessible.*` bindings and Qt's controls
  // find it, never just any Accessible child of the item: a checkable
  // control made while a reader is active gets a second, stray one from its
  // constructor (QQuickAbstractButton::setCheckable asks for one before the
  // engine has set the object up), which holds no role and no name.
  const QQmlAttachedPropertiesFunc attach = AttachFunction();
  return item != nullptr && attach != nullptr ? qmlAttachedPropertiesObject(const_cast<QObject*>(item), attach, false)
                                               : nullptr;
}

void SetModalItem(QQuickWindow* window, QQuickItem* item) {
  if (window == nullptr) return;
  auto& items = ModalItems();
  if (!items.contains(window))
    QObject::connect(window, &QObject::destroyed, [window] {
      ModalItems().remove(window);
      LeftOut().remove(window);
    });
  items.insert(window, item);
  ReadWindow(window);
  // What is in the tree beneath leaves it (and comes back as it goes).
  QList<QPointer<QObject>>& leftOut = LeftOut()[window];
  for (const QPointer<QObject>& attached : std::as_const(leftOut))
    if (attached) attached->setProperty("ignored", false);
  leftOut.clear();
  if (item != nullptr) LeaveOutBeneath(window->contentItem(), leftOut);
}

QQuickItem* ModalItem(const QQuickWindow* window) { return ModalItems().value(window); }

bool BeneathModalItem(const QQuickItem* item) {
  QQuickItem* modal = item != nullptr ? ModalItem(item->window()) : nullptr;
  return modal != nullptr && item != modal && !modal->isAncestorOf(item) && !InPopup(item);
}

void InstallAccessibleButtons() {
  static const bool installed = [] {
    QAccessible::installFactory(ButtonFactory);
    static ReaderStarts starts;
    QAccessible::installActivationObserver(&starts);
    return true;
  }();
  (void)installed;
}

}  // namespace Corvane::App::Views

#include "AccessibleButton.moc"
