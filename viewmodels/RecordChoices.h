#pragma once

// The service records as QML holds them. QML cannot hold the records' pointer
// types, so a record travels as an opaque QVariant that holds the very
// pointer (LocationPtr, EquipmentPtr or ProjectPtr) the view models hold: a
// drop-down hands back the record it was given, never a copy, and records
// still compare by identity wherever the choice lands.

#include <functional>
#include <vector>

#include <QAbstractListModel>
#include <QHash>
#include <QVariant>

#include "sessions/ServiceRecordPointers.h"

namespace Brannic::App::ViewModels {

// A record in a QVariant; a null pointer gives an invalid QVariant.
QVariant RecordVariant(const LocationPtr& record);
QVariant RecordVariant(const EquipmentPtr& record);
QVariant RecordVariant(const ProjectPtr& record);

// The record a QVariant holds; null when it holds none of that type.
LocationPtr LocationOf(const QVariant& record);
EquipmentPtr EquipmentOf(const QVariant& record);
ProjectPtr ProjectOf(const QVariant& record);

// What a drop-down shows for a record: a location by its name, equipment by
// its display name, a project by its name followed by " (shared)" for a
// shared one; the empty text for anything else.
QString RecordText(const QVariant& record);

// One list of records as a drop-down binds it. Roles: "record" (the record as
// above), "name" (RecordText), "recordId" (the service's Id). The list is a
// copy of the records' pointers taken by Sync from `read`, which returns the
// live list (the account's, refilled in place); the owner calls Sync when the
// live list may have changed, and the model passes the change on as rows
// appended or, for anything else, one reset. UI thread only.
class RecordListModel final : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ Count NOTIFY countChanged)

 public:
  enum Role { RecordRole = Qt::UserRole + 1, NameRole, RecordIdRole };

  explicit RecordListModel(std::function<std::vector<QVariant>()> read, QObject* parent = nullptr);

  int Count() const { return static_cast<int>(m_records.size()); }
  void Sync();

  // The place of `record` in the list by identity; -1 when it is not there
  // (also for an empty QVariant).
  Q_INVOKABLE int indexOf(const QVariant& record) const;
  // The record at `index`, or an empty QVariant out of range.
  Q_INVOKABLE QVariant at(int index) const;
  // RecordText of any record, listed or not.
  Q_INVOKABLE QString textOf(const QVariant& record) const { return RecordText(record); }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QHash<int, QByteArray> roleNames() const override;

 signals:
  void countChanged();

 private:
  std::function<std::vector<QVariant>()> m_read;
  std::vector<QVariant> m_records;
  std::vector<const void*> m_keys;  // the record pointer of each entry
};

}  // namespace Brannic::App::ViewModels
