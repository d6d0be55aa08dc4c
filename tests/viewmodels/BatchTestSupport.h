#pragma once

// The Upload tab's test scaffolding: an account whose sign-in and lists a
// test sets and reloads, frames from header keywords, and notice recording.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QObject>
#include <QStringList>

#include "engine/FrameResult.h"
#include "sessions/BatchGroup.h"
#include "sessions/FrameRow.h"
#include "sessions/ObservableObject.h"
#include "viewmodels/BatchAccount.h"

namespace Corvane::Test {

using Keywords = std::vector<std::pair<std::string, std::string>>;

// A light frame at `path` whose header holds exactly `keywords`; DATE-OBS and
// the file size also go where the ledger key reads them.
inline Brannic::App::FrameRowPtr LightFrame(const std::string& path, const Keywords& keywords) {
  Brannic::Engine::FrameResult result;
  result.Path = path;
  result.ImageType = "LIGHT";
  result.FileSize = 51200;
  for (const auto& [key, value] : keywords) {
    result.Header->Set(key, value);
    if (key == "DATE-OBS") result.DateObs = value;
  }
  return std::make_shared<Brannic::App::FrameRow>(std::move(result));
}

// `a` followed by `b`.
inline Keywords Joined(Keywords a, const Keywords& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Service records as a list load gives them, with only what matching reads.
inline Brannic::App::LocationPtr SiteRecord(qint64 id, const char* name, double latitude, double longitude) {
  Brannic::App::Sync::Location location;
  location.Id = id;
  location.Name = QString::fromUtf8(name);
  location.Latitude = latitude;
  location.Longitude = longitude;
  return std::make_shared<const Brannic::App::Sync::Location>(location);
}

inline Brannic::App::EquipmentPtr GearRecord(qint64 id, const char* telescope, const char* camera, double focal,
                                             double pixel) {
  Brannic::App::Sync::Equipment equipment;
  equipment.Id = id;
  equipment.Telescope = QString::fromUtf8(telescope);
  equipment.Camera = QString::fromUtf8(camera);
  equipment.FocalLength = focal;
  equipment.PixelSize = pixel;
  return std::make_shared<const Brannic::App::Sync::Equipment>(equipment);
}

// The account as the Upload tab reads it. Reload refills the lists in place
// with new records (as every load of the service does) and announces it.
class FakeAccount final : public QObject, public Brannic::App::ViewModels::BatchAccount {
  Q_OBJECT

 public:
  bool SignedInNow = false;
  QString User;
  QString Url = QStringLiteral("https://corvane.example");
  std::uint64_t SignIns = 0;  // a new number for every sign-in and sign-out
  std::vector<Brannic::App::LocationPtr> LocationList;
  std::vector<Brannic::App::EquipmentPtr> EquipmentList;
  std::vector<Brannic::App::ProjectPtr> ProjectList;

  bool IsSignedIn() const override { return SignedInNow; }
  QString Username() const override { return User; }
  QString BaseUrl() const override { return Url; }
  std::uint64_t SignInNumber() const override { return SignIns; }
  const std::vector<Brannic::App::LocationPtr>& Locations() const override { return LocationList; }
  const std::vector<Brannic::App::EquipmentPtr>& Equipments() const override { return EquipmentList; }
  const std::vector<Brannic::App::ProjectPtr>& Projects() const override { return ProjectList; }
  void AddLocation(Brannic::App::LocationPtr record) override { LocationList.push_back(std::move(record)); }
  void AddEquipment(Brannic::App::EquipmentPtr record) override { EquipmentList.push_back(std::move(record)); }
  QMetaObject::Connection SubscribeListsChanged(QObject* context, std::function<void()> handler) override {
    return connect(this, &FakeAccount::ListsChanged, context, std::move(handler));
  }
  // SignIn and SignOut announce nothing: these cases set the account up
  // before the lists are reloaded.
  QMetaObject::Connection SubscribeSignInChanged(QObject*, std::function<void()>) override { return {}; }

  void SignIn(const QString& user) {
    SignedInNow = true;
    User = user;
    ++SignIns;
  }
  void SignOut() {
    SignedInNow = false;
    User.clear();
    ++SignIns;
  }

  // The same lists again as new records, then the announcement.
  void Reload() {
    for (auto& record : LocationList) record = std::make_shared<const Brannic::App::Sync::Location>(*record);
    for (auto& record : EquipmentList) record = std::make_shared<const Brannic::App::Sync::Equipment>(*record);
    for (auto& record : ProjectList) record = std::make_shared<const Brannic::App::Sync::Project>(*record);
    emit ListsChanged();
  }
  void Announce() { emit ListsChanged(); }

 signals:
  void ListsChanged();
};

// The names of the changed notices an object raises, in order.
class ChangedNames {
 public:
  explicit ChangedNames(Brannic::App::ObservableObject& source) {
    QObject::connect(&source, &Brannic::App::ObservableObject::propertyChanged, &m_context,
                     [this](Brannic::App::ObservableObject*, const Brannic::App::PropertyChangedNotice& notice) {
                       m_names.append(notice->PropertyName());
                     });
  }
  const QStringList& Names() const { return m_names; }
  void Clear() { m_names.clear(); }

 private:
  QStringList m_names;
  QObject m_context;  // ends the subscription with this object
};

}  // namespace Corvane::Test
