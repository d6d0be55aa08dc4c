#pragma once

// The account view model: the user's connection to the Corvane service.
//
// It owns the HTTP client every service call shares (30 s limit, identity
// headers, "Accept: application/json"), the service settings, the sign-in
// object and the API client. It drives the browser sign-in with its two
// manual fall-backs (a pasted callback link, a pasted API token), validates a
// saved sign-in at start-up, loads the user's locations, equipment and
// projects, keeps the upload labels, and tells the rest of the program when a
// browser sign-in completed (SignedIn) and when the lists changed
// (ListsChanged).
//
// One instance, made by the main view model and kept for the whole run. UI
// thread only: every operation runs on it and resumes on it after each wait.
// The object must outlive the operations it started (the program never
// destroys it while it runs); its destructor ends the stall watch and the
// sign-in object's loopback waits, which then never complete.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QString>

#include <qcoro/qcorotask.h>

#include "service/AsyncResult.h"
#include "service/Cancellation.h"
#include "service/Clock.h"
#include "service/CorvaneAuth.h"
#include "service/CorvaneClient.h"
#include "service/HttpClient.h"
#include "sessions/Commands.h"
#include "sessions/ObservableObject.h"
#include "sessions/ServiceRecordPointers.h"
#include "storage/SyncSettings.h"
#include "viewmodels/BatchAccount.h"

namespace Brannic::App {
class FrameRow;
}

namespace Brannic::App::ViewModels {

// What the account view model takes from outside besides the settings files.
// The program passes none of it; tests replace the platform pieces.
struct PublishEnvironment {
  // The sign-in object's platform: its clock (attempt expiry, the 5-minute
  // loopback limit), the browser opener and the loopback port. The same
  // clock runs the 25 s stall watch. No clock: Clock::System().
  Sync::CorvaneAuthEnvironment auth;
  // The clock of the API client's request spacing and rate-limit waits.
  // None: Clock::System().
  std::shared_ptr<Sync::Clock> clientClock;
};

// Not final: QML's type registration of a default-constructible type derives
// from it, even when QML may not create one.
class PublishViewModel : public ObservableObject, public BatchAccount {
  Q_OBJECT
  Q_PROPERTY(QString accountStatus READ AccountStatus NOTIFY accountStatusChanged)
  Q_PROPERTY(QString signInUrl READ SignInUrl NOTIFY signInUrlChanged)
  Q_PROPERTY(QString callbackUrl READ CallbackUrl WRITE SetCallbackUrl NOTIFY callbackUrlChanged)
  Q_PROPERTY(QString apiTokenInput READ ApiTokenInput WRITE SetApiTokenInput NOTIFY apiTokenInputChanged)
  Q_PROPERTY(QString labels READ Labels WRITE SetLabels NOTIFY labelsChanged)
  Q_PROPERTY(bool isManualSignInVisible READ IsManualSignInVisible NOTIFY isManualSignInVisibleChanged)
  Q_PROPERTY(QString baseUrl READ BaseUrl CONSTANT)
  Q_PROPERTY(bool isSignedIn READ IsSignedIn NOTIFY isSignedInChanged)
  Q_PROPERTY(bool canSignIn READ CanSignIn NOTIFY canSignInChanged)
  Q_PROPERTY(bool canSignOut READ CanSignOut NOTIFY canSignOutChanged)
  Q_PROPERTY(QString signInButtonText READ SignInButtonText NOTIFY signInButtonTextChanged)
  Q_PROPERTY(bool isCustomServer READ IsCustomServer CONSTANT)
  Q_PROPERTY(QString serverNote READ ServerNote CONSTANT)
  Q_PROPERTY(Brannic::App::CommandBase* signInCommand READ SignInCommand CONSTANT)
  Q_PROPERTY(Brannic::App::CommandBase* signOutCommand READ SignOutCommand CONSTANT)
  Q_PROPERTY(Brannic::App::CommandBase* toggleManualSignInCommand READ ToggleManualSignInCommand CONSTANT)
  Q_PROPERTY(Brannic::App::CommandBase* completeSignInCommand READ CompleteSignInCommand CONSTANT)
  Q_PROPERTY(Brannic::App::CommandBase* useTokenCommand READ UseTokenCommand CONSTANT)

 public:
  // How long a browser sign-in may go without coming back before the manual
  // panel opens.
  static constexpr std::chrono::seconds kStallWait{25};

  // Loads the service settings ("sync.json", making the install identifier on
  // first use), takes a saved sign-in made for the service address in use
  // and, when one was taken, starts its validation and the loading of the
  // lists without waiting. Subscribes to the callback router.
  explicit PublishViewModel(PublishEnvironment environment = {}, QObject* parent = nullptr);
  ~PublishViewModel() override;

  // The owned service pieces, for the Upload tab (uploads, staging polls,
  // new records) and for tests.
  Sync::HttpClient& Http() { return m_http; }
  Sync::CorvaneAuth& Auth() { return *m_auth; }
  Sync::CorvaneClient& Client() { return *m_client; }
  // The clock the API client waits on; the Upload tab's staging polls wait
  // on it too, so every wait for the service follows one clock.
  const std::shared_ptr<Sync::Clock>& ClientClock() const { return m_clientClock; }
  // The settings as this instance holds them (Labels follows the box).
  const Sync::SyncSettings& Settings() const { return m_settings; }

  // --- Observable properties --------------------------------------------------
  const QString& AccountStatus() const { return m_accountStatus; }
  const QString& SignInUrl() const { return m_signInUrl; }
  const QString& CallbackUrl() const { return m_callbackUrl; }
  void SetCallbackUrl(const QString& value);
  // The pasted API token (a secret: shown masked, never logged).
  const QString& ApiTokenInput() const { return m_apiTokenInput; }
  void SetApiTokenInput(const QString& value);
  // Comma-separated upload labels; every change is written to "sync.json".
  const QString& Labels() const { return m_labels; }
  void SetLabels(const QString& value);
  bool IsManualSignInVisible() const { return m_isManualSignInVisible; }

  // --- Computed ---------------------------------------------------------------
  bool IsSignedIn() const override;
  bool CanSignIn() const { return !IsSignedIn(); }
  bool CanSignOut() const { return IsSignedIn(); }
  // "Re-sign in" while a token is held, else "Sign in".
  QString SignInButtonText() const;
  // The address does not come from the built-in default.
  bool IsCustomServer() const;
  // "Using <address>, ..." saying where the address came from; its user
  // information masked.
  QString ServerNote() const;

  // --- BatchAccount -------------------------------------------------------------
  // IsSignedIn is with the computed properties above. The user name: an
  // empty text when signed out.
  QString Username() const override;
  // The settings' address taken at construction (also the upload ledger's
  // server).
  QString BaseUrl() const override { return m_baseUrl; }
  std::uint64_t SignInNumber() const override { return m_auth->SignInNumber(); }
  // In the service's order; the same containers for the life of the object:
  // a load refills them with new records, so choices are found again by Id.
  // A list whose load failed keeps the records it had for the same user;
  // records created here after a load began follow that load's records when
  // they were created under the load's sign-in.
  const std::vector<LocationPtr>& Locations() const override { return m_locations; }
  const std::vector<EquipmentPtr>& Equipments() const override { return m_equipments; }
  const std::vector<ProjectPtr>& Projects() const override { return m_projects; }
  QMetaObject::Connection SubscribeListsChanged(QObject* context, std::function<void()> handler) override;
  QMetaObject::Connection SubscribeSignInChanged(QObject* context, std::function<void()> handler) override;
  // Appends the record and notes it as created now under the sign-in held
  // now (SignInNumber), so that a load of that sign-in already under way
  // (which asked the service before it existed) keeps it; a load of any other
  // sign-in does not. Call it only while the sign-in the record was made
  // under is still held.
  void AddLocation(LocationPtr record) override;
  void AddEquipment(EquipmentPtr record) override;

  // A record created here: the number of its creation, the sign-in
  // (SignInNumber) it was made under, the record made.
  template <typename Record>
  struct Created {
    std::uint64_t Number = 0;
    std::uint64_t SignIn = 0;
    std::shared_ptr<const Record> Made;
  };

  // The scan's uploadable frame rows (nothing shows them).
  const std::vector<std::shared_ptr<FrameRow>>& Frames() const { return m_frames; }
  void SetFrames(std::vector<std::shared_ptr<FrameRow>> rows) { m_frames = std::move(rows); }

  // Brings the main window to the front (restored if minimised) when a
  // browser sign-in comes back. Set by the window; skipped when unset.
  std::function<void()> ActivateMainWindow;

  // --- Operations -----------------------------------------------------------------
  // Starts a browser sign-in: the stall watch and, when a listener could be
  // opened, the loopback wait run on without being awaited.
  void SignIn();
  void SignOut();
  void ToggleManualSignIn();
  // The pasted link in CallbackUrl; emptied whatever the outcome.
  QCoro::Task<> CompleteSignInAsync();
  // The pasted token in ApiTokenInput; emptied only on success.
  QCoro::Task<> UseTokenAsync();
  QCoro::Task<> ValidateAndLoadAsync();
  // Refills the three lists. Every load and every sign-out takes a new
  // ticket; a load whose ticket is no longer the newest when a request comes
  // back stops there and changes nothing, so the newest load started wins and
  // a sign-out is never undone by a load that was under way. A list that
  // failed to load keeps its records when they are the same sign-in's (the
  // account line still says the lists failed; another sign-in's records are
  // dropped, even under the same user name); a list that loaded is the
  // service's records followed by those created under the same sign-in after
  // the load began. A load whose sign-in is no longer held when a request
  // comes back stops there too.
  QCoro::Task<> LoadListsAsync();
  // After a browser sign-in (loopback or handed-over link) succeeded.
  QCoro::Task<> AfterSignInAsync();
  QCoro::Task<> AwaitLoopbackAsync(std::shared_ptr<Sync::AsyncResult<Sync::SignInOutcome>> completion);
  // Waits kStallWait on the clock; unless cancelled and while still signed
  // out, opens the manual panel. A new watch cancels the previous one.
  QCoro::Task<> WatchForStalledSignInAsync();
  // A sign-in route succeeded: the watch ends, the manual panel closes, the
  // sign-in address goes.
  void SignInSettled();
  // A sign-in link handed over by the callback router (posted to the UI
  // thread). UI thread.
  void OnAuthCallbackUrl(const QString& link);

  // --- Commands (made on first read and kept) -------------------------------------
  Command* SignInCommand();
  Command* SignOutCommand();
  Command* ToggleManualSignInCommand();
  AsyncCommand* CompleteSignInCommand();
  AsyncCommand* UseTokenCommand();

 signals:
  // A browser sign-in completed (not raised for a pasted link or token).
  void SignedIn();
  // The lists were loaded or cleared.
  void ListsChanged();
  // The sign-in object's token changed (SignInNumber is new); raised after
  // the sign-in state's properties are announced.
  void SignInChanged();

  void accountStatusChanged();
  void signInUrlChanged();
  void callbackUrlChanged();
  void apiTokenInputChanged();
  void labelsChanged();
  void isManualSignInVisibleChanged();
  void isSignedInChanged();
  void canSignInChanged();
  void canSignOutChanged();
  void signInButtonTextChanged();

 private:
  void SetAccountStatus(const QString& value);
  void SetSignInUrl(const QString& value);
  void SetIsManualSignInVisible(bool value);
  void OnLabelsChanged(const QString& text);
  void OnAuthChanged();
  QCoro::Task<> CompleteHandedOverLinkAsync(QString link);
  // "Signed in as <name>." for the held sign-in.
  QString SignedInText() const;

  Sync::HttpClient m_http;
  Sync::SyncSettings m_settings;
  QString m_baseUrl;
  std::shared_ptr<Sync::Clock> m_clock;  // the stall watch's
  std::shared_ptr<Sync::Clock> m_clientClock;
  std::unique_ptr<Sync::CorvaneAuth> m_auth;
  std::unique_ptr<Sync::CorvaneClient> m_client;
  // The running stall watch's source; none when no watch runs.
  std::shared_ptr<Sync::CancellationSource> m_stallWatch;
  std::uint64_t m_listsTicket = 0;

  QString m_accountStatus;
  QString m_signInUrl;
  QString m_callbackUrl;
  QString m_apiTokenInput;
  QString m_labels;
  bool m_isManualSignInVisible = false;

  std::vector<LocationPtr> m_locations;
  std::vector<EquipmentPtr> m_equipments;
  std::vector<ProjectPtr> m_projects;
  std::vector<std::shared_ptr<FrameRow>> m_frames;
  // Records created here, each with the number of its creation and the
  // account it was made in, until a load begun after it has refilled the
  // lists.
  std::vector<Created<Sync::Location>> m_createdLocations;
  std::vector<Created<Sync::Equipment>> m_createdEquipments;
  std::uint64_t m_creations = 0;
  // The sign-in whose records the lists hold: none before the first load and
  // after a sign-out.
  std::optional<std::uint64_t> m_listsSignIn;

  Command* m_signInCommand = nullptr;
  Command* m_signOutCommand = nullptr;
  Command* m_toggleManualSignInCommand = nullptr;
  AsyncCommand* m_completeSignInCommand = nullptr;
  AsyncCommand* m_useTokenCommand = nullptr;
};

}  // namespace Brannic::App::ViewModels
