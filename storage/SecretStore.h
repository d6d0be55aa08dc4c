#pragma once

#include <optional>

#include <QString>

namespace Brannic::App::Sync {

// The platform's secret store (the Keychain on macOS, the Secret Service on
// Linux) through QtKeychain, never with its plain-text fallback. Entries are
// text values under a key, grouped under the program's folder name
// (SyncPaths::FolderName()) as the service.
//
// The store's operations are asynchronous; these functions wait for them in a
// local event loop, so the caller's thread keeps serving its events while
// they run (a prompt of the store to unlock itself may take as long as the
// user needs). Call them only on the thread that runs the application's event
// loop (the UI thread), with a QCoreApplication in existence; without one
// every operation fails.
class SecretStore {
 public:
  enum class Status {
    Found,     // a value was read
    NotFound,  // the store answered and holds no entry for the key
    Failed,    // the store could not be reached or refused the operation
  };

  struct ReadResult {
    Status status = Status::Failed;
    QString value;  // the value when Found
    QString error;  // the store's message when Failed
  };

  static ReadResult Read(const QString& key);

  // Stores `value` under `key`, replacing an earlier entry. Returns the
  // store's message on failure, nullopt on success.
  static std::optional<QString> Write(const QString& key, const QString& value);

  // Removes the entry; a missing entry counts as removed. Returns the store's
  // message on failure, nullopt on success.
  static std::optional<QString> Remove(const QString& key);
};

}  // namespace Brannic::App::Sync
