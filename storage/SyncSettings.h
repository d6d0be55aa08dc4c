#pragma once

#include <functional>
#include <optional>

#include <QString>

namespace Brannic::App::Sync {

// The service connection, kept in "sync.json" in the settings folder: which
// service address is in use and why, the install identifier, and the upload
// labels. Members are declared in the order the file lists them.
class SyncSettings {
 public:
  // The built-in addresses of the service's production and beta deployments.
  static constexpr char kProductionBaseUrl[] = "https://corvane.app";
  static constexpr char kBetaBaseUrl[] = "https://beta.corvane.app";

  // After Load(): the service address in use. A new object holds the beta
  // address, which is what a first "sync.json" records.
  QString BaseUrl = QString::fromLatin1(kBetaBaseUrl);
  // Where BaseUrl came from: "default", "CORVANE_BASE_URL" or "--server".
  // Never written to the file nor read from it.
  QString ServerSource = QStringLiteral("default");
  std::optional<qint64> LocationId;   // kept as read; nothing sets it
  std::optional<qint64> EquipmentId;  // kept as read; nothing sets it
  QString Labels;  // tags added to every upload, comma-separated as typed
  QString Folder;  // kept as read; nothing sets it
  QString InstallId;  // 32 lower-case hexadecimal digits, made once per installation

  // Process-wide values, set by the entry point before anything reads the
  // settings (thread-safe).
  //   DefaultBaseUrl: the built-in service address (production unless set).
  //   ServerOverride: the --server option; nullopt when not given.
  //   UseStoredServer: false; Load() never takes the address stored in the file.
  static QString DefaultBaseUrl();
  static void SetDefaultBaseUrl(const QString& url);
  static std::optional<QString> ServerOverride();
  static void SetServerOverride(std::optional<QString> url);
  static bool UseStoredServer();
  static void SetUseStoredServer(bool use);

  // The settings for this run: the file's content (ReadFile), with an install
  // identifier made and stored when the file has none, and BaseUrl and
  // ServerSource resolved: --server, else CORVANE_BASE_URL, else
  // DefaultBaseUrl() (each trimmed; a blank one does not count). The resolved
  // address is never written to the file. Never fails.
  static SyncSettings Load();

  // "sync.json" as stored, member by member: a member that is missing or
  // whose value does not fit keeps the value of a new object, every other
  // (the install identifier among them) keeps the file's. A new object when
  // the file is missing, holds null, cannot be opened or is damaged (no JSON
  // object, or a pipe or a device); a damaged file is first renamed to
  // "sync.json.damaged" (or "-2", "-3"... when an earlier copy holds that
  // name), so the update that replaces it loses nothing for good, and when it
  // cannot be, no update writes over it in this run. Never fails, takes no
  // lock.
  static SyncSettings ReadFile();

  // Reads the file, applies `change` and stores the result, all under one
  // process-wide lock, so two updates never lose each other's change. The new
  // content goes to "sync.json.<pid>.tmp" (0600), which then replaces the
  // file, so a reader sees the old or the new content, never a part. Any
  // failure (including one `change` throws) leaves the file as it was and is
  // not reported; so does a damaged file that could not be set aside.
  // Thread-safe.
  static void Update(const std::function<void(SyncSettings&)>& change);

  friend bool operator==(const SyncSettings&, const SyncSettings&) = default;
};

}  // namespace Brannic::App::Sync
