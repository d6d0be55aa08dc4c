#pragma once

// What the Upload tab needs of the account: whether it is signed in, the user
// name, the service address and the user's three lists, and a word when the
// lists change. The account view model provides it to the Upload tab; tests
// provide their own.

#include <cstdint>
#include <functional>
#include <vector>

#include <QMetaObject>
#include <QObject>
#include <QString>

#include "sessions/ServiceRecordPointers.h"

namespace Brannic::App::ViewModels {

class BatchAccount {
 public:
  virtual ~BatchAccount() = default;

  // Whether a sign-in is held (the token itself stays with the account), and
  // its user name, an empty text when signed out.
  virtual bool IsSignedIn() const = 0;
  virtual QString Username() const = 0;
  // The service address in use (also the upload ledger's server).
  virtual QString BaseUrl() const = 0;
  // The number of the sign-in held: a new one for every token taken and
  // every sign-out. A pasted token keeps the user name held before it, so
  // only this tells whose lists, records and requests are whose; the user
  // name and address stay the ledger's account.
  virtual std::uint64_t SignInNumber() const = 0;

  // The user's lists in the service's order. The same containers for the
  // life of the account: a load refills them in place, so rows may keep a
  // reference to them.
  virtual const std::vector<LocationPtr>& Locations() const = 0;
  virtual const std::vector<EquipmentPtr>& Equipments() const = 0;
  virtual const std::vector<ProjectPtr>& Projects() const = 0;

  // Appends a record the service has just created to its list, without
  // announcing a list change: whoever created it matches the rows again.
  virtual void AddLocation(LocationPtr record) = 0;
  virtual void AddEquipment(EquipmentPtr record) = 0;

  // Calls `handler` on the UI thread after every load or clearing of the
  // lists, for as long as `context` lives.
  virtual QMetaObject::Connection SubscribeListsChanged(QObject* context, std::function<void()> handler) = 0;
  // Calls `handler` on the UI thread after every change of the sign-in held
  // (a new SignInNumber: a sign-in, a pasted token, a sign-out), before the
  // new sign-in's lists are asked for, for as long as `context` lives.
  virtual QMetaObject::Connection SubscribeSignInChanged(QObject* context, std::function<void()> handler) = 0;
};

}  // namespace Brannic::App::ViewModels
