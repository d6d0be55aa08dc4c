#pragma once

// The sign-in state of the connection to the Corvane service: the API token
// and user name in use, the service address they belong to and the install
// identifier sent when a token is issued. The API client reads the token and
// the address from here at every request, so a sign-in, sign-out or change of
// address applies to the next request.
//
// One instance, owned by the account view model, built around the shared
// service HTTP client (which it uses but never owns). UI thread only.

#include <optional>

#include <QString>

#include "storage/SyncSettings.h"

namespace Brannic::App::Sync {

class HttpClient;

class CorvaneAuth {
 public:
  explicit CorvaneAuth(HttpClient& http);
  CorvaneAuth(const CorvaneAuth&) = delete;
  CorvaneAuth& operator=(const CorvaneAuth&) = delete;

  // The service address as held (requests remove trailing "/" themselves).
  const QString& BaseUrl() const { return m_baseUrl; }
  void SetBaseUrl(const QString& url) { m_baseUrl = url; }

  // The bearer token in use; absent (or empty) when signed out. A secret:
  // never logged or shown.
  const std::optional<QString>& ApiToken() const { return m_apiToken; }
  void SetApiToken(std::optional<QString> token) { m_apiToken = std::move(token); }

  // The user name shown after "Signed in as "; absent when signed out.
  const std::optional<QString>& Username() const { return m_username; }
  void SetUsername(std::optional<QString> name) { m_username = std::move(name); }

  // Sent with every token exchange; set by the owner from the settings.
  const QString& InstallId() const { return m_installId; }
  void SetInstallId(const QString& id) { m_installId = id; }

  HttpClient& Http() const { return m_http; }

 private:
  HttpClient& m_http;
  // The service's beta deployment, as the connection settings name it, until
  // the owner sets the address in use (which it always does before use).
  QString m_baseUrl = QString::fromLatin1(SyncSettings::kBetaBaseUrl);
  std::optional<QString> m_apiToken;
  std::optional<QString> m_username;
  QString m_installId;
};

}  // namespace Brannic::App::Sync
