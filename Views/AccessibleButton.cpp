#include "Views/AccessibleButton.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

namespace Corvane::App::Views {

namespace {

// The item's Accessible attached object: Qt makes one, as a child of the
// item, for every item it puts in the accessibility tree; null otherwise.
QObject* Attached(const QObject* item) {
  for (QObject* child : item->children())
    if (child->inherits("QQuickAccessibleAttached")) return child;
  return nullptr;
}

bool Flag(const QObject* object, const char* name) { return object != nullptr && object->property(name).toBool(); }

class AccessibleButton : public QAccessibleObject, public QAccessibleActionInterface {
 public:
  explicit AccessibleButton(QQuickItem* item) : QAccessibleObject(item) {}

  QQuickItem* Item() const { return static_cast<QQuickItem*>(object()); }

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
    return QAccessibleObject::interface_cast(type);
  }

  QWindow* window() const override { return Item()->window(); }

  // The nearest ancestor in the tree; the window itself above its content.
  QAccessibleInterface* parent() const override {
    QQuickWindow* window = Item()->window();
    QQuickItem* content = window != nullptr ? window->contentItem() : nullptr;
    for (QQuickItem* up = Item()->parentItem(); up != nullptr; up = up->parentItem()) {
      if (up == content) return QAccessible::queryAccessibleInterface(window);
      if (Attached(up) != nullptr) return QAccessible::queryAccessibleInterface(up);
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
    const QObject* attached = Attached(Item());
    if (attached == nullptr) return {};
    if (kind == QAccessible::Name) return attached->property("name").toString();
    if (kind == QAccessible::Description) return attached->property("description").toString();
    return {};
  }

  QAccessible::Role role() const override {
    const QObject* attached = Attached(Item());
    const int role = attached != nullptr ? attached->property("role").toInt() : 0;
    return role != 0 ? QAccessible::Role(role) : QAccessible::Button;
  }

  QAccessible::State state() const override {
    QQuickItem* item = Item();
    const QObject* attached = Attached(item);
    QAccessible::State state;
    QQuickWindow* window = item->window();
    state.invisible = window == nullptr || !window->isVisible() || !item->isVisible() || qFuzzyIsNull(item->opacity()) ||
                      Flag(attached, "ignored");
    if (window != nullptr && !QRect(QPoint(), window->size()).intersects(
                                 item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toRect()))
      state.offscreen = true;
    state.disabled = !item->isEnabled();
    state.focusable = item->activeFocusOnTab();
    state.focused = item->hasActiveFocus();
    state.pressed = Flag(item, "pressed");
    state.checkable = Flag(item, "checkable") || role() == QAccessible::CheckBox;
    state.checked = state.checkable && Flag(item, "checked");
    state.defaultButton = Flag(attached, "defaultButton");
    return state;
  }

  QStringList actionNames() const override {
    if (!Item()->isEnabled()) return {};
    QStringList names{pressAction()};
    if (Flag(Item(), "checkable") || role() == QAccessible::CheckBox) names << toggleAction();
    return names;
  }
  // Pressing or toggling from a reader does what Space does on the button.
  void doAction(const QString& name) override {
    QPointer<QQuickItem> item = Item();
    if (!item->isEnabled() || !actionNames().contains(name)) return;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(item, &press);
    if (!item) return;
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(item, &release);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

QAccessibleInterface* ButtonFactory(const QString&, QObject* object) {
  auto* item = qobject_cast<QQuickItem*>(object);
  if (item == nullptr || !object->inherits("QQuickAbstractButton") || Attached(object) == nullptr) return nullptr;
  // Qt asks once per item and keeps the answer for the item's life.
  QObject::connect(item, &QQuickItem::enabledChanged, item, [item] {
    QAccessible::State changed;
    changed.disabled = true;
    QAccessibleStateChangeEvent event(item, changed);
    QAccessible::updateAccessibility(&event);
  });
  return new AccessibleButton(item);
}

}  // namespace

void InstallAccessibleButtons() {
  static const bool installed = [] {
    QAccessible::installFactory(ButtonFactory);
    return true;
  }();
  (void)installed;
}

}  // namespace Corvane::App::Views
