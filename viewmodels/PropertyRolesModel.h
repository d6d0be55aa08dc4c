#pragma once

#include <vector>

#include <QAbstractListModel>
#include <QHash>
#include <QMetaProperty>

#include "sessions/ObservableObject.h"

namespace Brannic::App::ViewModels {

// The base of the tables' list models, whose items are QObjects of one class.
// Roles: "rowObject" (the item itself, for cells that bind to it) and one role
// per property of that class under the property's name, read from the item
// on each request. Derived models hold the items and say which is where;
// items they watch have their change notices passed on as dataChanged of
// their row. UI thread only.
class PropertyRolesModel : public QAbstractListModel {
  Q_OBJECT

 public:
  static constexpr int kRowObjectRole = Qt::UserRole + 1;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QHash<int, QByteArray> roleNames() const override;

 protected:
  // `itemClass`: the class whose own properties (not its bases') are roles.
  PropertyRolesModel(const QMetaObject& itemClass, QObject* parent);

  virtual int ItemCount() const = 0;
  virtual QObject* ItemAt(int row) const = 0;

  // Passes `item`'s change notices on as dataChanged of its row; an item
  // already watched stays connected once.
  void Watch(ObservableObject* item);
  void Unwatch(ObservableObject* item);
  // Derived models call this after items were inserted, removed or replaced:
  // the row of each item is looked up again at the next notice.
  void ItemsMoved() { m_indexStale = true; }

 private:
  void OnItemChanged(ObservableObject* source, const PropertyChangedNotice& notice);

  QHash<int, QByteArray> m_roleNames;
  std::vector<QMetaProperty> m_properties;  // by role - kRowObjectRole - 1
  // Where each item is, for its change notices; rebuilt on the first notice
  // after the items moved.
  QHash<const QObject*, int> m_index;
  bool m_indexStale = true;
};

}  // namespace Brannic::App::ViewModels
