/*
 * Turns HTTP status codes into text through one fixed table that holds no state. HttpStatusText
 * puts the number in front of whatever HttpStatusName returns, so a new or changed case shows up
 * in both. Codes are matched one by one and not by their hundreds, and an int outside the table is
 * still accepted and written as a number.
 */
#include "service/HttpStatus.h"

namespace Brannic::App::Sync {

// The names are fixed words of this table, not the reason phrase a server sent. Some keep older
// wording: 413 is RequestEntityTooLarge here, where RFC 9110 says "Content Too Large". Changing
// one changes the text of every message built from it.
QString HttpStatusName(int code) {
  // Where a code has two names in common use (300, 301, 302, 303, 307, 422),
  // the first of the pair is written.
  switch (code) {
    case 100: return QStringLiteral("Continue");
    case 101: return QStringLiteral("SwitchingProtocols");
    case 102: return QStringLiteral("Processing");
    case 103: return QStringLiteral("EarlyHints");
    case 200: return QStringLiteral("OK");
    case 201: return QStringLiteral("Created");
    case 202: return QStringLiteral("Accepted");
    case 203: return QStringLiteral("NonAuthoritativeInformation");
    case 204: return QStringLiteral("NoContent");
    case 205: return QStringLiteral("ResetContent");
    case 206: return QStringLiteral("PartialContent");
    case 207: return QStringLiteral("MultiStatus");
    case 208: return QStringLiteral("AlreadyReported");
    case 226: return QStringLiteral("IMUsed");
    case 300: return QStringLiteral("MultipleChoices");
    case 301: return QStringLiteral("MovedPermanently");
    case 302: return QStringLiteral("Found");
    case 303: return QStringLiteral("SeeOther");
    case 304: return QStringLiteral("NotModified");
    case 305: return QStringLiteral("UseProxy");
    // 306 is reserved and has no meaning of its own today; with this case its text reads "306
    // Unused" instead of "306 306".
    case 306: return QStringLiteral("Unused");
    case 307: return QStringLiteral("TemporaryRedirect");
    case 308: return QStringLiteral("PermanentRedirect");
    case 400: return QStringLiteral("BadRequest");
    case 401: return QStringLiteral("Unauthorized");
    case 402: return QStringLiteral("PaymentRequired");
    case 403: return QStringLiteral("Forbidden");
    case 404: return QStringLiteral("NotFound");
    case 405: return QStringLiteral("MethodNotAllowed");
    case 406: return QStringLiteral("NotAcceptable");
    case 407: return QStringLiteral("ProxyAuthenticationRequired");
    case 408: return QStringLiteral("RequestTimeout");
    case 409: return QStringLiteral("Conflict");
    case 410: return QStringLiteral("Gone");
    case 411: return QStringLiteral("LengthRequired");
    case 412: return QStringLiteral("PreconditionFailed");
    case 413: return QStringLiteral("RequestEntityTooLarge");
    case 414: return QStringLiteral("RequestUriTooLong");
    case 415: return QStringLiteral("UnsupportedMediaType");
    case 416: return QStringLiteral("RequestedRangeNotSatisfiable");
    case 417: return QStringLiteral("ExpectationFailed");
    // The numbering has gaps: 418 to 420 have no case and reach the default, as do 425 and 509.
    case 421: return QStringLiteral("MisdirectedRequest");
    case 422: return QStringLiteral("UnprocessableEntity");
    case 423: return QStringLiteral("Locked");
    case 424: return QStringLiteral("FailedDependency");
    case 426: return QStringLiteral("UpgradeRequired");
    case 428: return QStringLiteral("PreconditionRequired");
    case 429: return QStringLiteral("TooManyRequests");
    case 431: return QStringLiteral("RequestHeaderFieldsTooLarge");
    case 451: return QStringLiteral("UnavailableForLegalReasons");
    case 500: return QStringLiteral("InternalServerError");
    case 501: return QStringLiteral("NotImplemented");
    case 502: return QStringLiteral("BadGateway");
    case 503: return QStringLiteral("ServiceUnavailable");
    case 504: return QStringLiteral("GatewayTimeout");
    case 505: return QStringLiteral("HttpVersionNotSupported");
    case 506: return QStringLiteral("VariantAlsoNegotiates");
    case 507: return QStringLiteral("InsufficientStorage");
    case 508: return QStringLiteral("LoopDetected");
    case 510: return QStringLiteral("NotExtended");
    case 511: return QStringLiteral("NetworkAuthenticationRequired");
    // Zero, negative and unlisted codes end here, so the result is never empty: 299 gives "299",
    // not the name of 200, and 0 gives "0".
    default: return QString::number(code);
  }
}

QString HttpStatusText(int code) {
  // The number becomes a QString first so that + joins text; adding the blank to the int itself
  // would be arithmetic, 404 + 32 = 436.
  return QString::number(code) + u' ' + HttpStatusName(code);
}

}  // namespace Brannic::App::Sync
