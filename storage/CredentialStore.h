#pragma once

#include <chrono>
#include <optional>

#include <QString>

#include "engine/base/Dates.h"

namespace Brannic::App::Sync {

// The saved sign-in. The file "sync-token.json" in the settings folder keeps
// it under camelCase names; the API token itself lives in the platform's
// secret store and the file's "apiToken" is left empty.
struct StoredCredential {
  QString ApiToken;  // a secret: never logged or shown
  QString Username;
  QString BaseUrl;  // the service address the sign-in belongs to
  Engine::UtcTime SavedUtc = std::chrono::time_point_cast<Engine::Ticks>(std::chrono::system_clock::now());

  friend bool operator==(const StoredCredential&, const StoredCredential&) = default;
};

// Loads, saves and deletes the saved sign-in. The secret store is reached
// through SecretStore, which waits in a local event loop: call these on the
// UI thread only, with a QCoreApplication in existence. They take no lock of
// their own.
class CredentialStore {
 public:
  // The key of the one secret-store entry that holds the API token.
  static constexpr char kSecretKey[] = "apiToken";

  // The saved sign-in, or nullopt when "sync-token.json" is missing, holds
  // null or cannot be read. The token comes from the secret store; when the
  // store holds none, a token found in the file (written by an older version)
  // is used, and is then moved into the store and blanked in the file. A
  // token in the file beside one in the store is blanked too. Never fails.
  static std::optional<StoredCredential> Load();

  // Puts `apiToken` into the secret store (replacing the entry) and writes
  // "sync-token.json" with an empty "apiToken", the user name, the address
  // and the current UTC time, as a new 0600 file renamed over the old one.
  // Throws Engine::Error (InvalidOperationException when the secret store
  // cannot be reached or refuses, IOException when the file cannot be
  // written); the message is meant for the user.
  static void Save(const QString& apiToken, const QString& username, const QString& baseUrl);

  // Deletes "sync-token.json" and the secret-store entry. Never fails: what
  // cannot be removed may be found again at the next start.
  static void Delete();
};

}  // namespace Brannic::App::Sync
