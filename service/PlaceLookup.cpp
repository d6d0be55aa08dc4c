/*
 * Resolves a place name with a single search request. FindAsync trims the name, sends the query,
 * then checks transport, HTTP status, JSON and coordinates in that order, and each step that fails
 * ends the lookup with a default result. LogFailure records the first three kinds of failure; an
 * empty answer or unusable coordinates leave no log line.
 */
#include "service/PlaceLookup.h"

#include <cmath>

#include "engine/base/Numbers.h"
#include "service/HttpClient.h"
#include "service/HttpStatus.h"
#include "service/SyncJsonContext.h"
#include "storage/SyncLog.h"

namespace Brannic::App::Sync {
namespace {

// A coordinate as the search sends it: optional blanks, sign, digits with
// an optional "." and exponent. Named values ("NaN", "Infinity") and
// out-of-range values are not positions.
std::optional<double> ParseCoordinate(const std::optional<QString>& text) {
  // "48.137" gives 48.137. "NaN" gives nothing: even if the parser accepts it, the finite check
  // turns it away.
  if (!text) return std::nullopt;
  const std::string utf8 = text->toStdString();
  const auto value = Engine::ParseDouble(utf8);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

void LogFailure(const QString& name, const QString& message) {
  SyncLog::Write(QStringLiteral("place lookup for '") + name + QStringLiteral("' failed: ") + message);
}

}  // namespace

PlaceLookup::PlaceLookup(QString serviceAddress, std::chrono::milliseconds timeout)
    : m_serviceAddress(std::move(serviceAddress)), m_http(CreateClient(timeout)) {}

// Defined here because the header only forward-declares HttpClient, and unique_ptr needs the
// complete type to delete it.
PlaceLookup::~PlaceLookup() = default;

PlaceLookup& PlaceLookup::Shared() {
  // Never destroyed: its network manager must not outlive the application
  // object at exit, and the lookup lives as long as the process anyway.
  static PlaceLookup* const shared = new PlaceLookup();
  return *shared;
}

std::unique_ptr<HttpClient> PlaceLookup::CreateClient(std::chrono::milliseconds timeout) {
  auto client = std::make_unique<HttpClient>(timeout);
  client->AddDefaultHeader("User-Agent", QByteArray("CorvaneApp/0.1 (+") + kMakerSite + ')');
  return client;
}

// Both parameters are taken by value so that they live in the coroutine frame; a reference could
// dangle once the caller moves on during the await.
QCoro::Task<PlaceLookupResult> PlaceLookup::FindAsync(QString name, CancellationToken token) {
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty()) co_return PlaceLookupResult{};

  HttpRequest request;
  // The name is encoded so that a character such as "&" stays inside q instead of starting another
  // parameter.
  request.Url = m_serviceAddress + QStringLiteral("/search?format=jsonv2&limit=1&featureType=settlement&q=") +
                PercentEncode(trimmed);
  const HttpResult sent = co_await m_http->SendAsync(std::move(request), token);
  if (!sent.Response) {
    LogFailure(name, sent.FailureMessage);
    co_return PlaceLookupResult{};
  }
  const HttpResponse& response = *sent.Response;
  if (response.Status < 200 || response.Status > 299) {
    LogFailure(name, QStringLiteral("the server returned ") + QString::number(response.Status) + u' ' +
                         HttpStatusName(response.Status));
    co_return PlaceLookupResult{};
  }

  std::optional<QList<NominatimPlace>> places;
  try {
    places = SyncJsonContext::ReadNominatimPlaces(response.Body.toStdString());
  } catch (const Json::ReadError& e) {
    LogFailure(name, QString::fromUtf8(e.what()));
    co_return PlaceLookupResult{};
  }
  // A JSON null leaves the list absent and an unknown place gives an empty one; neither counts as
  // a failure.
  if (!places || places->isEmpty()) co_return PlaceLookupResult{};

  const NominatimPlace& first = places->front();
  const auto latitude = ParseCoordinate(first.Lat);
  const auto longitude = ParseCoordinate(first.Lon);
  if (!latitude || !longitude) co_return PlaceLookupResult{};
  co_return PlaceLookupResult{true, first.DisplayName, *latitude, *longitude};
}

}  // namespace Brannic::App::Sync
