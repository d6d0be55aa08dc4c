#include "Views/AccessibleButton.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QCoreApplication>
#include <QHash>
#include <QKeyEvent>
#include <QMetaType>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqml.h>

#include "Views/AccessibleTable.h"

namespace Corvane::App::Views {

namespace {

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

class AccessibleButton : public QAccessibleObject, public QAccessibleActionInterface {
 public:
  explicit AccessibleButton(QQuickItem* item) : QAccessibleObject(item) {}

  QQuickItem* Item() const { return static_cast<QQuickItem*>(object()); }

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
    return QAccessibleObject::interface_cast(type);
  }

  QWindow* window() const override { return Item()->window(); }

  // The nearest ancestor in the tree (a table's cell for a row control);
  // the window itself above its content.
  QAccessibleInterface* parent() const override {
    if (QAccessibleInterface* cell = AccessibleCellHolding(Item())) return cell;
    QQuickWindow* window = Item()->window();
    QQuickItem* content = window != nullptr ? window->contentItem() : nullptr;
    for (QQuickItem* up = Item()->parentItem(); up != nullptr; up = up->parentItem()) {
      if (up == content) return QAccessible::queryAccessibleInterface(window);
      if (AccessibleAttached(up) != nullptr) return QAccessible::queryAccessibleInterface(up);
    }
    return nullptr;
  }
  // A button is read by its name; what it draws inside is not read apart.
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }

  // On the screen, at the interface scale the button is drawn at.
  QRect rect() const override {
    QQuickItem* item = Item();
    if (item->window() == nullptr) return {};
    const QRectF scene = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return {item->window()->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize()};
  }

  QString text(QAccessible::Text kind) const override {
    const QObject* attached = AccessibleAttached(Item());
    if (attached == nullptr) return {};
    if (kind == QAccessible::Name) return attached->property("name").toString();
    if (kind == QAccessible::Description) return attached->property("description").toString();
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
    QQuickWindow* window = item->window();
    state.invisible = window == nullptr || !window->isVisible() || !item->isVisible() || qFuzzyIsNull(item->opacity()) ||
                      Flag(attached, "ignored") || BeneathModalItem(item);
    if (window != nullptr && !QRect(QPoint(), window->size()).intersects(
                                 item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toRect()))
      state.offscreen = true;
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

void LeaveOutBeneath(QQuickItem* item, QList<QPointer<QObject>>& leftOut) {
  const bool kept = item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit") ||
                    item->inherits("QQuickScrollBar") || item->inherits("QQuickSlider");
  if (kept && BeneathModalItem(item)) {
    QObject* attached = AccessibleAttached(item);
    if (attached != nullptr && !attached->property("ignored").toBool()) {
      attached->setProperty("ignored", true);
      leftOut << attached;
    }
  }
  for (QQuickItem* child : item->childItems()) LeaveOutBeneath(child, leftOut);
}

QAccessibleInterface* ButtonFactory(const QString&, QObject* object) {
  auto* item = qobject_cast<QQuickItem*>(object);
  // Every button and drop-down, whether or not its Accessible object exists
  // yet: Qt asks once per item (often while the Accessible object is being
  // made) and keeps the answer for the item's life, and this interface
  // reads the Accessible object afresh each time.
  if (item == nullptr || !(object->inherits("QQuickAbstractButton") || object->inherits("QQuickComboBox")))
    return nullptr;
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
  static QQmlAttachedPropertiesFunc attach = nullptr;
  if (attach == nullptr) {
    const QMetaObject* type = QMetaType::fromName("QQuickAccessibleAttached*").metaObject();
    if (type == nullptr) return nullptr;
    attach = qmlAttachedPropertiesFunction(nullptr, type);
  }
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
  // Text boxes and scroll bars beneath leave the tree (and come back as it
  // goes).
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
    return true;
  }();
  (void)installed;
}

}  // namespace Corvane::App::Views
