#pragma once

#include <optional>

#include <QByteArrayView>
#include <QDateTime>

namespace Brannic::App::Sync {

// Parses an HTTP date in any of its three forms (RFC 9110):
//   IMF-fixdate  "Sun, 06 Nov 1994 08:49:37 GMT"
//   RFC 850      "Sunday, 06-Nov-94 08:49:37 GMT"
//   asctime      "Sun Nov  6 08:49:37 1994"
// Names of days and months are matched ignoring case; white space around the
// text is allowed. The day name is checked to be one, not to fit the date. A
// two-digit RFC 850 year is placed in the century that keeps it no more than
// 50 years after `utcNow`. Returns the instant in UTC, or nullopt for any
// other text or an impossible date or time.
std::optional<QDateTime> ParseHttpDate(QByteArrayView text, const QDateTime& utcNow);

}  // namespace Brannic::App::Sync
