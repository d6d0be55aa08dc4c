#pragma once

// Turns a place name typed by the user into coordinates through the public
// Nominatim search: one settlement (town or village) per name. Independent
// of the Corvane service: its own HTTP client (10 s limit, its own
// User-Agent, none of the Corvane headers), no sign-in, no request spacing.
//
// UI thread only; any number of lookups may run at once. A lookup never
// fails its caller for a network, HTTP, time-out or JSON failure: it writes
// one line to the sign-in log and reports "not found".

#include <chrono>
#include <memory>
#include <optional>

#include <QString>

#include <qcoro/qcorotask.h>

#include "service/Cancellation.h"

namespace Brannic::App::Sync {

class HttpClient;

struct PlaceLookupResult {
  bool Found = false;
  std::optional<QString> DisplayName;  // absent when not found
  double Latitude = 0;   // degrees; 0 when not found
  double Longitude = 0;  // degrees; 0 when not found
};

class PlaceLookup {
 public:
  // The public search service and the maker's site named in the User-Agent.
  static constexpr const char* kServiceAddress = "https://nominatim.openstreetmap.org";
  static constexpr const char* kMakerSite = "https://corvane.app";
  static constexpr std::chrono::seconds kTimeout{10};

  // `serviceAddress` without a trailing "/"; `timeout` limits one whole lookup.
  explicit PlaceLookup(QString serviceAddress = QString::fromLatin1(kServiceAddress),
                       std::chrono::milliseconds timeout = kTimeout);
  ~PlaceLookup();
  PlaceLookup(const PlaceLookup&) = delete;
  PlaceLookup& operator=(const PlaceLookup&) = delete;

  // The process-wide lookup with the defaults above, made on the first call
  // (exactly once, also when first calls race) and kept until the process
  // ends.
  static PlaceLookup& Shared();

  // The lookup's HTTP client: the limit and the User-Agent
  // "CorvaneApp/0.1 (+<maker's site>)" among its default headers.
  static std::unique_ptr<HttpClient> CreateClient(std::chrono::milliseconds timeout);

  // Not found, without a request, for an absent, empty or blank name.
  // Otherwise asks for the trimmed name; found when the first place has a
  // latitude and a longitude that parse as culture-neutral decimals.
  QCoro::Task<PlaceLookupResult> FindAsync(QString name, CancellationToken token = {});

 private:
  QString m_serviceAddress;
  std::unique_ptr<HttpClient> m_http;
};

}  // namespace Brannic::App::Sync
