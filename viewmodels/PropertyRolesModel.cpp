/*
 * Builds a role table from a class's meta-object once, then answers reads from it by subtracting
 * the role base. Derived models supply the items; a watched item's notice is turned into a row
 * through a hash that is rebuilt only when stale.
 */
#include "viewmodels/PropertyRolesModel.h"

namespace Brannic::App::ViewModels {

PropertyRolesModel::PropertyRolesModel(const QMetaObject& itemClass, QObject* parent) : QAbstractListModel(parent) {
  m_roleNames.insert(kRowObjectRole, QByteArrayLiteral("rowObject"));
  for (int i = itemClass.propertyOffset(); i < itemClass.propertyCount(); ++i) {
    m_properties.push_back(itemClass.property(i));
    // The size is taken after the push, so the first property gets kRowObjectRole + 1, which
    // data() maps back to 0.
    m_roleNames.insert(kRowObjectRole + static_cast<int>(m_properties.size()), itemClass.property(i).name());
  }
}

int PropertyRolesModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ItemCount(); }

QVariant PropertyRolesModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= ItemCount()) return {};
  QObject* item = ItemAt(index.row());
  if (role == kRowObjectRole) return QVariant::fromValue(item);
  // Built-in roles come out negative: Qt::DisplayRole (0) gives -258, so it reads as empty.
  const int property = role - kRowObjectRole - 1;
  if (property < 0 || property >= static_cast<int>(m_properties.size())) return {};
  return m_properties[static_cast<std::size_t>(property)].read(item);
}

QHash<int, QByteArray> PropertyRolesModel::roleNames() const { return m_roleNames; }

void PropertyRolesModel::Watch(ObservableObject* item) {
  // A member function, so that Qt can tell an existing connection and keep
  // one per item.
  connect(item, &ObservableObject::propertyChanged, this, &PropertyRolesModel::OnItemChanged, Qt::UniqueConnection);
}

void PropertyRolesModel::Unwatch(ObservableObject* item) {
  disconnect(item, &ObservableObject::propertyChanged, this, &PropertyRolesModel::OnItemChanged);
}

void PropertyRolesModel::OnItemChanged(ObservableObject* source, const PropertyChangedNotice&) {
  if (m_indexStale) {
    m_index.clear();
    const int count = ItemCount();
    m_index.reserve(count);
    // An item present in two rows keeps only the later one.
    for (int i = 0; i < count; ++i) m_index.insert(ItemAt(i), i);
    m_indexStale = false;
  }
  const auto found = m_index.constFind(source);
  // An item still watched but no longer in the model is ignored.
  if (found == m_index.constEnd()) return;
  const QModelIndex at = index(*found);
  // Without a role list, views treat every role of the row as changed.
  emit dataChanged(at, at);
}

}  // namespace Brannic::App::ViewModels
