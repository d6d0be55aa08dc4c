// Fuzz target: a Retry-After header as the upload client reads it
// (CorvaneClient::ResolveRetryAfter: delta-seconds or an HTTP date), and the
// HTTP date reader on its own. The first four bytes set "now" (seconds from
// 1970 times three, about 200 years either way), which places two-digit
// years; the rest is the header's value. A date that reads must be valid and
// read back the same from its IMF-fixdate form.
#include <cstring>

#include <QLocale>

#include "FuzzSupport.h"
#include "service/CorvaneClient.h"
#include "service/HttpDate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace Brannic::App::Sync;
  if (size < 4) return 0;
  std::int32_t offset = 0;
  std::memcpy(&offset, data, sizeof offset);
  const QDateTime utcNow = QDateTime::fromSecsSinceEpoch(qint64{offset} * 3, Qt::UTC);
  const QByteArray value(reinterpret_cast<const char*>(data) + 4, static_cast<qsizetype>(size - 4));

  HttpResponse response;
  response.Status = 429;
  response.Headers.append(HttpHeader{"Retry-After", value});
  const std::chrono::milliseconds fallback{7000};
  const std::chrono::milliseconds wait = CorvaneClient::ResolveRetryAfter(response, fallback, utcNow);
  if (wait.count() <= 0) Corvane::Fuzz::Fail("Retry-After", "a wait that is not positive");

  const std::optional<QDateTime> date = ParseHttpDate(value, utcNow);
  if (!date) return 0;
  if (!date->isValid() || date->timeSpec() != Qt::UTC) Corvane::Fuzz::Fail("HTTP date", "an invalid date");
  const int year = date->date().year();
  if (year >= 1 && year <= 9999) {
    const QString imf =
        QLocale::c().toString(*date, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"));
    const std::optional<QDateTime> again = ParseHttpDate(imf.toLatin1(), utcNow);
    if (!again || *again != *date) Corvane::Fuzz::Fail("HTTP date", "does not read back: " + imf.toStdString());
  }
  return 0;
}
