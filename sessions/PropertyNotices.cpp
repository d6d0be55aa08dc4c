/*
 * Expands the one list of property names into an array of texts and, on first use, two tables of
 * shared notices. An enumerator's number is the index into all three, so getting a known notice is
 * a plain element access. Each notice works out its QML spelling once, when it is made.
 */
#include "sessions/PropertyNotices.h"

#include <array>
#include <utility>
#include <vector>

namespace Brannic::App {

namespace {

constexpr const char* kNames[] = {
#define BRANNIC_KNOWN_PROPERTY_TEXT(name) #name,
    BRANNIC_KNOWN_PROPERTIES(BRANNIC_KNOWN_PROPERTY_TEXT)
#undef BRANNIC_KNOWN_PROPERTY_TEXT
};
// A name added to the list needs the count raised too; the count also sizes the per-class signal
// cache in ObservableObject.cpp.
static_assert(std::size(kNames) == kKnownPropertyCount, "one notice per observable property name");

template <class Args>
std::vector<std::shared_ptr<const Args>> MakeTable() {
  std::vector<std::shared_ptr<const Args>> table;
  table.reserve(kKnownPropertyCount);
  for (const char* name : kNames) table.push_back(std::make_shared<const Args>(QString::fromLatin1(name)));
  return table;
}

const std::vector<PropertyChangingNotice>& ChangingTable() {
  // The table never grows after this, so references handed out by Get stay valid.
  static const std::vector<PropertyChangingNotice> table = MakeTable<PropertyChangingArgs>();
  return table;
}

const std::vector<PropertyChangedNotice>& ChangedTable() {
  static const std::vector<PropertyChangedNotice> table = MakeTable<PropertyChangedArgs>();
  return table;
}

}  // namespace

QByteArray QmlPropertyName(const QString& propertyName) {
  QByteArray name = propertyName.toUtf8();
  // Only an ASCII capital changes, and only the first: "UiScale" becomes "uiScale", while an empty
  // name or a leading non-ASCII letter stays as it is.
  if (!name.isEmpty() && name[0] >= 'A' && name[0] <= 'Z') name[0] = static_cast<char>(name[0] - 'A' + 'a');
  return name;
}

PropertyChangingArgs::PropertyChangingArgs(QString propertyName)
    : m_name(std::move(propertyName)), m_qmlName(QmlPropertyName(m_name)) {}

// Reads m_name, not the moved-from parameter, which relies on m_name being declared before
// m_qmlName.
PropertyChangedArgs::PropertyChangedArgs(QString propertyName)
    : m_name(std::move(propertyName)), m_qmlName(QmlPropertyName(m_name)) {}

QString KnownPropertyName(KnownProperty property) {
  return QString::fromLatin1(kNames[static_cast<std::size_t>(property)]);
}

const PropertyChangingNotice& KnownPropertyChangingArgs::Get(KnownProperty property) {
  return ChangingTable()[static_cast<std::size_t>(property)];
}

std::span<const PropertyChangingNotice> KnownPropertyChangingArgs::All() { return ChangingTable(); }

const PropertyChangedNotice& KnownPropertyChangedArgs::Get(KnownProperty property) {
  return ChangedTable()[static_cast<std::size_t>(property)];
}

std::span<const PropertyChangedNotice> KnownPropertyChangedArgs::All() { return ChangedTable(); }

}  // namespace Brannic::App
