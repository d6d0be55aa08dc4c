#pragma once

// The program's identity on every request of the shared service HTTP client:
// "X-Client-Id", "X-Client-Version" and a User-Agent of the form
// "corvane-uploader/2.0.1 (darwin/arm64)". Process-wide; thread-safe.

#include <QByteArrayView>
#include <QString>

namespace Brannic::App::Sync {

class HttpClient;

class ClientIdentity {
 public:
  // The client identifier. The entry point sets it ("corvane-uploader")
  // before anything else runs; nothing changes it afterwards.
  static void SetClientId(const QString& id);
  static QString ClientId();

  // The build's informational version without build metadata (cut before the
  // first "+" unless that "+" is the first character); without one, the
  // version as four dot-separated numbers; without that, "0". Computed at
  // every read.
  static QString Version();

  // Replaces the identity headers among the client's defaults: applying twice
  // leaves one of each. No User-Agent is set when the text is not a valid
  // User-Agent value (it then holds characters a product token cannot).
  static void Apply(HttpClient& client);

  // -- Pieces, public for tests. --

  // Version() from the two texts the build may stamp.
  static QString VersionFrom(const QString& informationalVersion, const QString& versionNumber);
  // ClientId "/" Version " (" os "/" architecture ")", where os is the first
  // blank-separated word of the operating system's description in lower case.
  static QString UserAgentFrom(const QString& clientId, const QString& version, const QString& osDescription,
                               const QString& architecture);
  // Product tokens ("name/version") and parenthesised comments separated by
  // white space (RFC 9110), at least one product first.
  static bool IsValidUserAgent(QByteArrayView value);
};

}  // namespace Brannic::App::Sync
