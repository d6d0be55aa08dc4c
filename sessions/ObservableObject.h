#pragma once

#include <cmath>
#include <initializer_list>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include <QObject>
#include <QString>

#include "sessions/Commands.h"
#include "sessions/PropertyNotices.h"

namespace Brannic::App {

// The base of every observable object (frame rows, guide steps, Upload rows,
// folder choices, the view models). Lives on the UI thread; notices are
// raised on the thread that sets a property.
//
// Two generic signals carry the notices: propertyChanging before a value is
// stored, propertyChanged after. Every changed notice also emits the NOTIFY
// signal of the Q_PROPERTY whose name is the notice's name with its first
// letter lower-cased ("ForceInclude" -> forceInclude -> forceIncludeChanged),
// so QML bindings follow every announced value, computed ones included. Such a
// NOTIFY signal takes no arguments.
//
// Derived classes keep C++ accessors under the property's own name
// (ForceInclude()), declare Q_PROPERTYs with the lower-case name, and change
// observable values only through Set / SetWithHook.
class ObservableObject : public QObject {
  Q_OBJECT

 public:
  explicit ObservableObject(QObject* parent = nullptr);

 signals:
  void propertyChanging(Brannic::App::ObservableObject* source, const Brannic::App::PropertyChangingNotice& notice);
  void propertyChanged(Brannic::App::ObservableObject* source, const Brannic::App::PropertyChangedNotice& notice);

 public:
  // The two raising operations: pass the notice to every subscriber, in order
  // of subscription. A changed notice then emits the matching NOTIFY signal.
  void RaisePropertyChanging(const PropertyChangingNotice& notice);
  void RaisePropertyChanged(const PropertyChangedNotice& notice);

  // The cached notices of a known name.
  void RaisePropertyChanging(KnownProperty property);
  void RaisePropertyChanged(KnownProperty property);

  // Makes a new changed notice for `name` and raises it: for computed
  // properties announced outside a setter ("FwhmArcsec"). Allocates.
  void RaisePropertyChanged(const QString& name);

  // Values equal under the setter's rule: texts ordinally with nullness
  // (an absent text differs from the empty one, which QString's == ignores),
  // real numbers by value with NaN equal to NaN, shared objects by identity.
  static bool SameValue(const QString& a, const QString& b) { return a.isNull() == b.isNull() && a == b; }
  static bool SameValue(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }
  static bool SameValue(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }
  template <class T>
  static bool SameValue(const std::shared_ptr<T>& a, const std::shared_ptr<T>& b) {
    return a.get() == b.get();
  }
  template <class T>
  static bool SameValue(const std::optional<T>& a, const std::optional<T>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a.has_value() || SameValue(*a, *b);
  }
  template <class T>
  static bool SameValue(const T& a, const T& b) {
    return a == b;
  }

 protected:
  // Sets an observable property: compare; when different, raise the changing
  // notices of `name` and then of each of `also`, store, call `onChanged`
  // with the stored value, raise the changed notices in the same order, and
  // re-evaluate `commands` in order (a null entry, a command not made yet, is
  // skipped). Returns whether the value changed. Anything the hook raises
  // reaches observers before the property's own changed notice.
  template <class T, class U, class Hook>
  bool SetWithHook(T& field, U&& value, KnownProperty name, std::initializer_list<KnownProperty> also,
                   Hook&& onChanged, std::initializer_list<CommandBase*> commands = {}) {
    if (SameValue(field, static_cast<const T&>(value))) return false;
    RaisePropertyChanging(name);
    for (KnownProperty extra : also) RaisePropertyChanging(extra);
    field = std::forward<U>(value);
    onChanged(static_cast<const T&>(field));
    RaisePropertyChanged(name);
    for (KnownProperty extra : also) RaisePropertyChanged(extra);
    for (CommandBase* command : commands) {
      if (command != nullptr) command->RaiseCanExecuteChanged();
    }
    return true;
  }

  template <class T, class U>
  bool Set(T& field, U&& value, KnownProperty name, std::initializer_list<KnownProperty> also = {},
           std::initializer_list<CommandBase*> commands = {}) {
    return SetWithHook(field, std::forward<U>(value), name, also, [](const T&) {}, commands);
  }

  // A command made on the first read of its accessor and kept:
  //   Command* ScanCommand() { return CommandOnce(m_scan, [this] { return new Command(...); }); }
  // The factory must parent the command to this object.
  template <class C, class Make>
  static C* CommandOnce(C*& slot, Make&& make) {
    if (slot == nullptr) slot = make();
    return slot;
  }

 private:
  void EmitNotify(const QByteArray& qmlName, int knownIndex);
};

}  // namespace Brannic::App
