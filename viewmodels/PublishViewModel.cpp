#include "viewmodels/PublishViewModel.h"

#include <algorithm>

#include <QCoreApplication>
#include <QPointer>

#include "service/ClientIdentity.h"
#include "storage/SyncLog.h"
#include "viewmodels/FireAndForget.h"

namespace Brannic::App::ViewModels {

namespace {

using Sync::SyncLog;

// The service's answers may take this long as a whole (a list, a token
// check, an upload of one group).
constexpr std::chrono::seconds kRequestLimit{30};

const QString kNotSignedIn = QStringLiteral("Not signed in.");

QString Count(std::size_t n) { return QString::number(static_cast<qulonglong>(n)); }

// New records for every load: whoever holds a record of an earlier load
// keeps it alive and finds its replacement by Id.
//
// A list that failed to load keeps what it had when `keep` (the same sign-in's
// records; a time-out or a busy service must not take the user's choices
// away), else holds only the records created since the load began. A list
// that loaded holds the service's records, then those created since the
// load began that the service did not list yet: it was asked before they
// existed. Only the creations under the load's own sign-in (`signIn`) are
// added: a record made under another sign-in may be another account's.
// `begun` is the number of creations made when the load began.
template <typename Record>
void Refill(std::vector<std::shared_ptr<const Record>>& list, const Sync::ServiceResult<QList<Record>>& loaded,
            bool keep, const std::vector<PublishViewModel::Created<Record>>& created, std::uint64_t begun,
            std::uint64_t signIn) {
  if (!loaded.Ok() && keep) return;
  list.clear();
  if (loaded.Ok() && loaded.Value) {
    list.reserve(static_cast<std::size_t>(loaded.Value->size()));
    for (const Record& record : *loaded.Value) list.push_back(std::make_shared<const Record>(record));
  }
  for (const auto& creation : created) {
    if (creation.Number <= begun || creation.SignIn != signIn) continue;
    const bool listed =
        std::any_of(list.begin(), list.end(), [&](const auto& r) { return r->Id == creation.Made->Id; });
    if (!listed) list.push_back(creation.Made);
  }
}

// Drops the creations a load begun after them has seen.
template <typename Record>
void Forget(std::vector<PublishViewModel::Created<Record>>& created, std::uint64_t begun) {
  std::erase_if(created, [begun](const auto& creation) { return creation.Number <= begun; });
}

}  // namespace

PublishViewModel::PublishViewModel(PublishEnvironment environment, QObject* parent)
    : ObservableObject(parent), m_http(kRequestLimit) {
  // The client's identity on every request.
  Sync::ClientIdentity::Apply(m_http);

  // The settings of this run; the labels are taken without writing them back.
  m_settings = Sync::SyncSettings::Load();
  m_baseUrl = m_settings.BaseUrl;
  m_labels = m_settings.Labels;

  // The sign-in object. With stored addresses not honoured, a sign-in saved
  // for another service address is ignored.
  m_clock = environment.auth.clock ? environment.auth.clock : Sync::Clock::System();
  environment.auth.clock = m_clock;
  m_auth = std::make_unique<Sync::CorvaneAuth>(m_http, std::move(environment.auth));
  m_auth->SetBaseUrl(m_settings.BaseUrl);
  m_auth->SetInstallId(m_settings.InstallId);
  m_auth->SetMatchStoredServer(!Sync::SyncSettings::UseStoredServer());
  m_auth->Load();
  m_auth->Changed.Subscribe([this](Sync::CorvaneAuth&) { OnAuthChanged(); });

  m_clientClock = environment.clientClock ? environment.clientClock : Sync::Clock::System();
  m_client = std::make_unique<Sync::CorvaneClient>(m_http, *m_auth, m_clientClock);

  m_accountStatus = IsSignedIn() ? SignedInText() : kNotSignedIn;
  m_http.AddDefaultHeader("Accept", "application/json");

  if (IsSignedIn()) FireAndForget(ValidateAndLoadAsync());

  // The router may hand a link over from any thread and may outlive this
  // object: the link is posted to the application's thread, and taken there
  // only while the view model still exists.
  Sync::AuthCallbackRouter::Subscribe([self = QPointer<PublishViewModel>(this)](const QString& link) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return;
    QMetaObject::invokeMethod(
        app,
        [self, link] {
          if (self) self->OnAuthCallbackUrl(link);
        },
        Qt::QueuedConnection);
  });
}

PublishViewModel::~PublishViewModel() {
  // The watch resumes at once and ends without touching this object.
  if (m_stallWatch) m_stallWatch->Cancel();
}

// --- Observable properties ------------------------------------------------------

void PublishViewModel::SetAccountStatus(const QString& value) {
  Set(m_accountStatus, value, KnownProperty::AccountStatus);
}

void PublishViewModel::SetSignInUrl(const QString& value) { Set(m_signInUrl, value, KnownProperty::SignInUrl); }

void PublishViewModel::SetCallbackUrl(const QString& value) { Set(m_callbackUrl, value, KnownProperty::CallbackUrl); }

void PublishViewModel::SetApiTokenInput(const QString& value) {
  Set(m_apiTokenInput, value, KnownProperty::ApiTokenInput);
}

void PublishViewModel::SetLabels(const QString& value) {
  SetWithHook(m_labels, value, KnownProperty::Labels, {}, [this](const QString& text) { OnLabelsChanged(text); });
}

void PublishViewModel::SetIsManualSignInVisible(bool value) {
  Set(m_isManualSignInVisible, value, KnownProperty::IsManualSignInVisible);
}

void PublishViewModel::OnLabelsChanged(const QString& text) {
  // Every change of the box is stored at once; the upload reads the stored
  // text.
  m_settings.Labels = text;
  Sync::SyncSettings::Update([&text](Sync::SyncSettings& stored) { stored.Labels = text; });
}

void PublishViewModel::OnAuthChanged() {
  RaisePropertyChanged(QStringLiteral("IsSignedIn"));
  RaisePropertyChanged(QStringLiteral("CanSignIn"));
  RaisePropertyChanged(QStringLiteral("CanSignOut"));
  RaisePropertyChanged(QStringLiteral("SignInButtonText"));
  emit SignInChanged();
}

// --- Computed -------------------------------------------------------------------

bool PublishViewModel::IsSignedIn() const {
  const std::optional<QString>& token = m_auth->ApiToken();
  return token && !token->isEmpty();
}

QString PublishViewModel::SignInButtonText() const {
  return IsSignedIn() ? QStringLiteral("Re-sign in") : QStringLiteral("Sign in");
}

bool PublishViewModel::IsCustomServer() const { return m_settings.ServerSource != QLatin1String("default"); }

QString PublishViewModel::ServerNote() const {
  // The address may carry a user name and password; only their lengths show.
  QString note = QStringLiteral("Using ") + SyncLog::MaskUserInfo(m_baseUrl);
  if (m_settings.ServerSource == QLatin1String("--server"))
    note += QStringLiteral(", from the --server option.");
  else if (m_settings.ServerSource == QLatin1String("settings"))
    note += QStringLiteral(", from the settings.");
  else
    note += QStringLiteral(", not Corvane's standard server.");
  return note;
}

QString PublishViewModel::SignedInText() const { return QStringLiteral("Signed in as ") + Username() + u'.'; }

// --- BatchAccount ---------------------------------------------------------------

QString PublishViewModel::Username() const { return m_auth->Username().value_or(QString()); }

QMetaObject::Connection PublishViewModel::SubscribeListsChanged(QObject* context, std::function<void()> handler) {
  return connect(this, &PublishViewModel::ListsChanged, context, std::move(handler));
}

QMetaObject::Connection PublishViewModel::SubscribeSignInChanged(QObject* context, std::function<void()> handler) {
  return connect(this, &PublishViewModel::SignInChanged, context, std::move(handler));
}

// --- Sign-in routes -------------------------------------------------------------

void PublishViewModel::SignIn() {
  const Sync::CorvaneAuth::LoginAttempt attempt = m_auth->StartBrowserLogin();
  SetAccountStatus(attempt.Message);
  if (!attempt.Ok) return;
  SetSignInUrl(attempt.Url);
  FireAndForget(WatchForStalledSignInAsync());
  if (attempt.Completion) FireAndForget(AwaitLoopbackAsync(attempt.Completion));
}

QCoro::Task<> PublishViewModel::WatchForStalledSignInAsync() {
  if (m_stallWatch) m_stallWatch->Cancel();
  const auto watch = std::make_shared<Sync::CancellationSource>();
  m_stallWatch = watch;
  const std::shared_ptr<Sync::Clock> clock = m_clock;
  // Cancelled by a newer watch, a settled sign-in or the destructor: the
  // watch ends here without touching the object.
  if (!co_await clock->Delay(kStallWait, watch->Token())) co_return;
  if (m_stallWatch == watch) m_stallWatch.reset();
  if (IsSignedIn()) co_return;
  SetIsManualSignInVisible(true);
  SetAccountStatus(
      QStringLiteral("The browser has not come back yet. If it showed you a link to copy, paste it below - or use "
                     "an API token."));
}

void PublishViewModel::SignInSettled() {
  if (const auto watch = std::exchange(m_stallWatch, nullptr)) watch->Cancel();
  SetIsManualSignInVisible(false);
  SetSignInUrl(QString());
}

void PublishViewModel::ToggleManualSignIn() { SetIsManualSignInVisible(!m_isManualSignInVisible); }

QCoro::Task<> PublishViewModel::AwaitLoopbackAsync(
    std::shared_ptr<Sync::AsyncResult<Sync::SignInOutcome>> completion) {
  QPointer<PublishViewModel> self(this);
  const Sync::SignInOutcome outcome = co_await Sync::AsyncResult<Sync::SignInOutcome>::Await(std::move(completion));
  // The view model may be gone by the time the wait ends.
  if (!self) co_return;
  // Signed in by another route meanwhile: this attempt's failure is old news.
  if (IsSignedIn() && !outcome.Success) co_return;
  SetAccountStatus(outcome.Message);
  if (outcome.Success) co_await AfterSignInAsync();
}

QCoro::Task<> PublishViewModel::AfterSignInAsync() {
  SignInSettled();
  if (ActivateMainWindow) ActivateMainWindow();
  emit SignedIn();
  co_await LoadListsAsync();
}

QCoro::Task<> PublishViewModel::CompleteSignInAsync() {
  const QString link = m_callbackUrl;
  const Sync::SignInOutcome outcome = co_await m_auth->CompleteLoginAsync(link);
  SetAccountStatus(outcome.Message);
  SetCallbackUrl(QString());
  if (!outcome.Success) co_return;
  SignInSettled();
  co_await ValidateAndLoadAsync();
}

QCoro::Task<> PublishViewModel::UseTokenAsync() {
  const QString token = m_apiTokenInput;
  const Sync::SignInOutcome outcome = co_await m_auth->UseApiTokenAsync(token);
  SetAccountStatus(outcome.Message);
  // A refused token stays in the box to be corrected.
  if (!outcome.Success) co_return;
  SetApiTokenInput(QString());
  SignInSettled();
  co_await LoadListsAsync();
}

void PublishViewModel::OnAuthCallbackUrl(const QString& link) { FireAndForget(CompleteHandedOverLinkAsync(link)); }

QCoro::Task<> PublishViewModel::CompleteHandedOverLinkAsync(QString link) {
  SetAccountStatus(QStringLiteral("Completing sign-in\u2026"));
  const Sync::SignInOutcome outcome = co_await m_auth->CompleteLoginAsync(link);
  SetAccountStatus(outcome.Message);
  if (outcome.Success) co_await AfterSignInAsync();
}

QCoro::Task<> PublishViewModel::ValidateAndLoadAsync() {
  // Only a 401 signs out; an unreachable service keeps the sign-in.
  co_await m_auth->ValidateAsync();
  if (!IsSignedIn()) SetAccountStatus(kNotSignedIn);
  co_await LoadListsAsync();
}

void PublishViewModel::SignOut() {
  // A load under way is now stale: it must not fill the lists again.
  ++m_listsTicket;
  m_auth->SignOut();
  SetAccountStatus(QStringLiteral("Signed out."));
  m_locations.clear();
  m_equipments.clear();
  m_projects.clear();
  m_createdLocations.clear();
  m_createdEquipments.clear();
  m_listsSignIn.reset();
  emit ListsChanged();
}

void PublishViewModel::AddLocation(LocationPtr record) {
  m_createdLocations.push_back({++m_creations, SignInNumber(), record});
  m_locations.push_back(std::move(record));
}

void PublishViewModel::AddEquipment(EquipmentPtr record) {
  m_createdEquipments.push_back({++m_creations, SignInNumber(), record});
  m_equipments.push_back(std::move(record));
}

// --- Lists ----------------------------------------------------------------------

QCoro::Task<> PublishViewModel::LoadListsAsync() {
  if (!IsSignedIn()) co_return;
  const std::uint64_t ticket = ++m_listsTicket;
  const std::uint64_t begun = m_creations;
  const std::uint64_t signIn = SignInNumber();
  // Another sign-in meanwhile (a pasted token may keep the user name): these
  // are not its lists, and it loads its own.
  const auto stale = [&] { return ticket != m_listsTicket || !IsSignedIn() || SignInNumber() != signIn; };
  const auto locations = co_await m_client->GetLocationsAsync();
  if (stale()) co_return;
  const auto equipments = co_await m_client->GetEquipmentsAsync();
  if (stale()) co_return;
  const auto projects = co_await m_client->GetProjectsAsync();
  if (stale()) co_return;

  const bool keep = m_listsSignIn == signIn;
  Refill(m_locations, locations, keep, m_createdLocations, begun, signIn);
  Refill(m_equipments, equipments, keep, m_createdEquipments, begun, signIn);
  Refill<Sync::Project>(m_projects, projects, keep, {}, begun, signIn);
  Forget(m_createdLocations, begun);
  Forget(m_createdEquipments, begun);
  m_listsSignIn = signIn;

  // A failed project list is only logged: uploads work without projects.
  const std::optional<QString> error = locations.Error ? locations.Error : equipments.Error;
  QString line = QStringLiteral("lists loaded: ") + Count(m_locations.size()) + QStringLiteral(" locations, ") +
                 Count(m_equipments.size()) + QStringLiteral(" equipment, ") + Count(m_projects.size()) +
                 QStringLiteral(" projects");
  if (error) line += QStringLiteral(" - error: ") + *error;
  if (projects.Error) line += QStringLiteral(" - projects: ") + *projects.Error;
  // The errors quote the service's answers, which may echo a token.
  SyncLog::Write(SyncLog::Redact(line));

  if (error) {
    SetAccountStatus(QStringLiteral("Signed in as ") + Username() + QStringLiteral(", but the lists failed: ") +
                     SyncLog::Redact(*error));
  } else {
    SetAccountStatus(QStringLiteral("Signed in as ") + Username() + QStringLiteral(". ") + Count(m_locations.size()) +
                     QStringLiteral(" locations, ") + Count(m_equipments.size()) + QStringLiteral(" equipment sets."));
  }
  emit ListsChanged();
}

// --- Commands -------------------------------------------------------------------

Command* PublishViewModel::SignInCommand() {
  return CommandOnce(m_signInCommand, [this] { return new Command([this] { SignIn(); }, {}, this); });
}

Command* PublishViewModel::SignOutCommand() {
  return CommandOnce(m_signOutCommand, [this] { return new Command([this] { SignOut(); }, {}, this); });
}

Command* PublishViewModel::ToggleManualSignInCommand() {
  return CommandOnce(m_toggleManualSignInCommand,
                     [this] { return new Command([this] { ToggleManualSignIn(); }, {}, this); });
}

AsyncCommand* PublishViewModel::CompleteSignInCommand() {
  return CommandOnce(m_completeSignInCommand,
                     [this] { return new AsyncCommand([this] { return CompleteSignInAsync(); }, {}, this); });
}

AsyncCommand* PublishViewModel::UseTokenCommand() {
  return CommandOnce(m_useTokenCommand,
                     [this] { return new AsyncCommand([this] { return UseTokenAsync(); }, {}, this); });
}

}  // namespace Brannic::App::ViewModels
