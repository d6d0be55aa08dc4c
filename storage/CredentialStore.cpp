#include "storage/CredentialStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "engine/base/Error.h"
#include "storage/SecretStore.h"
#include "storage/SettingsJsonContext.h"
#include "storage/SyncPaths.h"
#include "storage/UserFiles.h"

namespace Brannic::App::Sync {
namespace {

const QString kFileName = QStringLiteral("sync-token.json");

QString FilePath() { return QDir(SyncPaths::Directory()).filePath(kFileName); }

// Writes the file whole through a new 0600 file renamed over the old one, so
// an older file's wider mode never survives.
bool WriteFile(const StoredCredential& credential) {
  const std::string text =
      Json::Serialize(SettingsJsonContext::StoredCredentialRecord(), credential, SettingsJsonContext::Options());
  return ReplaceFile(FilePath(), text);
}

std::optional<StoredCredential> ReadFile() {
  const QString path = FilePath();
  if (!QFileInfo::exists(path)) return std::nullopt;
  const auto text = ReadTextFile(path);
  if (!text) return std::nullopt;
  return Json::Deserialize(*text, SettingsJsonContext::StoredCredentialRecord(), SettingsJsonContext::Options());
}

}  // namespace

std::optional<StoredCredential> CredentialStore::Load() {
  try {
    std::optional<StoredCredential> credential = ReadFile();
    if (!credential) return std::nullopt;
    const QString inFile = credential->ApiToken;
    const QString key = QString::fromLatin1(kSecretKey);
    const SecretStore::ReadResult stored = SecretStore::Read(key);
    bool inStore = stored.status == SecretStore::Status::Found;
    if (inStore) {
      credential->ApiToken = stored.value;
    } else if (stored.status == SecretStore::Status::NotFound && !inFile.isEmpty()) {
      // A token an older version kept in the clear moves into the store.
      inStore = !SecretStore::Write(key, inFile).has_value();
    }
    // Once the store holds the token, the copy in the clear goes. While it
    // does not (the store is unreachable), the file stays as it is, so the
    // sign-in is not lost.
    if (inStore && !inFile.isEmpty()) {
      StoredCredential blanked = *credential;
      blanked.ApiToken.clear();
      WriteFile(blanked);
    }
    return credential;
  } catch (...) {
    return std::nullopt;
  }
}

void CredentialStore::Save(const QString& apiToken, const QString& username, const QString& baseUrl) {
  if (!CreatePrivateDirectory(SyncPaths::Directory()))
    throw Engine::Error(Engine::ErrorKind::IO, "Could not create the settings folder to save the sign-in.");
  const QString key = QString::fromLatin1(kSecretKey);
  // The token and the file belong together: when the file cannot be written
  // after the token was stored, the earlier token goes back, so the next start
  // never pairs a new token with the old user name and address.
  const SecretStore::ReadResult previous = SecretStore::Read(key);
  if (const auto error = SecretStore::Write(key, apiToken))
    throw Engine::Error(Engine::ErrorKind::InvalidOperation,
                        "Could not keep the API token in the system's secret store: " + error->toStdString());
  StoredCredential credential;
  credential.Username = username;
  credential.BaseUrl = baseUrl;
  if (!WriteFile(credential)) {
    if (previous.status == SecretStore::Status::Found) {
      SecretStore::Write(key, previous.value);
    } else if (previous.status == SecretStore::Status::NotFound) {
      SecretStore::Remove(key);
    }
    throw Engine::Error(Engine::ErrorKind::IO, "Could not write the saved sign-in to " + FilePath().toStdString() + ".");
  }
}

void CredentialStore::Delete() {
  try {
    const QString path = FilePath();
    if (QFileInfo::exists(path)) QFile::remove(path);
  } catch (...) {
  }
  try {
    SecretStore::Remove(QString::fromLatin1(kSecretKey));
  } catch (...) {
  }
}

}  // namespace Brannic::App::Sync
