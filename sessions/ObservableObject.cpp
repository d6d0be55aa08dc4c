#include "sessions/ObservableObject.h"

#include <array>
#include <mutex>
#include <unordered_map>

#include <QMetaMethod>
#include <QMetaProperty>

namespace Brannic::App {

namespace {

constexpr int kUnresolved = -2;  // not looked up yet
constexpr int kNoSignal = -1;    // the class has no such property or it has no NOTIFY signal

// The absolute method index of the NOTIFY signal of property `qmlName`, or
// kNoSignal. Only argument-less signals count: they are emitted without
// values.
int FindNotifySignal(const QMetaObject* meta, const QByteArray& qmlName) {
  const int property = meta->indexOfProperty(qmlName.constData());
  if (property < 0) return kNoSignal;
  const QMetaMethod notify = meta->property(property).notifySignal();
  if (!notify.isValid() || notify.parameterCount() != 0) return kNoSignal;
  return notify.methodIndex();
}

// Per class, the NOTIFY signal of each known name, looked up once: rows
// announce up to nine names per change and there are many thousands of them.
// A lock, because nothing stops two threads from each owning objects.
class NotifyCache {
 public:
  int Find(const QMetaObject* meta, const QByteArray& qmlName, int knownIndex) {
    std::lock_guard lock(m_lock);
    auto [entry, added] = m_classes.try_emplace(meta);
    if (added) entry->second.fill(kUnresolved);
    int& slot = entry->second[static_cast<std::size_t>(knownIndex)];
    if (slot == kUnresolved) slot = FindNotifySignal(meta, qmlName);
    return slot;
  }

 private:
  std::mutex m_lock;
  std::unordered_map<const QMetaObject*, std::array<int, kKnownPropertyCount>> m_classes;
};

NotifyCache& Cache() {
  static NotifyCache cache;
  return cache;
}

}  // namespace

ObservableObject::ObservableObject(QObject* parent) : QObject(parent) {}

void ObservableObject::RaisePropertyChanging(const PropertyChangingNotice& notice) {
  emit propertyChanging(this, notice);
}

void ObservableObject::RaisePropertyChanged(const PropertyChangedNotice& notice) {
  emit propertyChanged(this, notice);
  EmitNotify(notice->QmlName(), -1);
}

void ObservableObject::RaisePropertyChanging(KnownProperty property) {
  emit propertyChanging(this, KnownPropertyChangingArgs::Get(property));
}

void ObservableObject::RaisePropertyChanged(KnownProperty property) {
  const PropertyChangedNotice& notice = KnownPropertyChangedArgs::Get(property);
  emit propertyChanged(this, notice);
  EmitNotify(notice->QmlName(), static_cast<int>(property));
}

void ObservableObject::RaisePropertyChanged(const QString& name) {
  RaisePropertyChanged(std::make_shared<const PropertyChangedArgs>(name));
}

void ObservableObject::EmitNotify(const QByteArray& qmlName, int knownIndex) {
  const QMetaObject* meta = metaObject();
  const int signal =
      knownIndex >= 0 ? Cache().Find(meta, qmlName, knownIndex) : FindNotifySignal(meta, qmlName);
  if (signal < 0) return;
  // Invoking a signal's method emits it; argv holds only the (void) result.
  void* argv[] = {nullptr};
  QMetaObject::metacall(this, QMetaObject::InvokeMetaMethod, signal, argv);
}

}  // namespace Brannic::App
