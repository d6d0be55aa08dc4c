/*
 * Resolves the service settings for a run from the stored file, an environment variable and
 * process-wide values guarded by their own lock. Load starts from ReadFile, goes through Update
 * only when the install identifier is blank, and then overwrites the address in its own copy.
 * Update reads, changes and replaces the file under g_updateLock, while plain reads take no lock
 * and rely on the file being replaced whole.
 */
#include "storage/SyncSettings.h"

#include <QDir>
#include <QUuid>
#include <QtGlobal>

#include <mutex>

#include "storage/SettingsFile.h"
#include "storage/SettingsJsonContext.h"
#include "storage/SyncPaths.h"
#include "storage/UserFiles.h"

namespace Brannic::App::Sync {
namespace {

const QString kFileName = QStringLiteral("sync.json");
constexpr const char* kBaseUrlVariable = "CORVANE_BASE_URL";

struct ProcessValues {
  std::mutex lock;
  QString defaultBaseUrl = QString::fromLatin1(SyncSettings::kProductionBaseUrl);
  std::optional<QString> serverOverride;
  bool useStoredServer = false;
};

ProcessValues& Values() {
  static ProcessValues values;
  return values;
}

// Serialises every read-change-write of "sync.json" in this process.
std::mutex g_updateLock;

QString FilePath() { return QDir(SyncPaths::Directory()).filePath(kFileName); }

bool IsBlank(const QString& text) { return text.trimmed().isEmpty(); }

}  // namespace

QString SyncSettings::DefaultBaseUrl() {
  std::lock_guard lock(Values().lock);
  return Values().defaultBaseUrl;
}

void SyncSettings::SetDefaultBaseUrl(const QString& url) {
  std::lock_guard lock(Values().lock);
  Values().defaultBaseUrl = url;
}

std::optional<QString> SyncSettings::ServerOverride() {
  std::lock_guard lock(Values().lock);
  return Values().serverOverride;
}

void SyncSettings::SetServerOverride(std::optional<QString> url) {
  std::lock_guard lock(Values().lock);
  Values().serverOverride = std::move(url);
}

bool SyncSettings::UseStoredServer() {
  std::lock_guard lock(Values().lock);
  return Values().useStoredServer;
}

void SyncSettings::SetUseStoredServer(bool use) {
  std::lock_guard lock(Values().lock);
  Values().useStoredServer = use;
}

SyncSettings SyncSettings::ReadFile() {
  try {
    auto read = ReadSettingsFile(FilePath(), SettingsJsonContext::SyncSettingsRecord());
    return read ? std::move(*read) : SyncSettings{};
  } catch (...) {
    return SyncSettings{};
  }
}

// The lock is held while `change` runs and is not recursive, so `change` must not call Update, nor
// Load, which may call it.
void SyncSettings::Update(const std::function<void(SyncSettings&)>& change) {
  std::lock_guard lock(g_updateLock);
  try {
    // The read has to come before the check below, because reading is what sets a damaged file
    // aside.
    SyncSettings settings = ReadFile();
    // A damaged file that could not be set aside holds the user's only copy.
    if (!MayReplaceSettingsFile(FilePath())) return;
    change(settings);
    const QString folder = SyncPaths::Directory();
    if (!CreatePrivateDirectory(folder)) return;
    // The text is complete before the file is touched, so a failure to serialise leaves the stored
    // content alone.
    const std::string text =
        Json::Serialize(SettingsJsonContext::SyncSettingsRecord(), settings, SettingsJsonContext::Options());
    ReplaceFile(QDir(folder).filePath(kFileName), text);
  } catch (...) {
    // The file keeps its previous content: it is only ever replaced whole.
  }
}

SyncSettings SyncSettings::Load() {
  SyncSettings s = ReadFile();
  if (IsBlank(s.InstallId)) {
    const QString made = QUuid::createUuid().toString(QUuid::Id128);
    // Another writer may have stored an identifier since the read above; it
    // is kept, so every user of the file agrees on one identifier.
    Update([&made](SyncSettings& stored) {
      if (IsBlank(stored.InstallId)) stored.InstallId = made;
    });
    // The second read decides which identifier counts. If two callers make A and B and A is stored
    // first, B's change leaves it alone and both return A. If nothing could be stored, this run
    // uses the one it made.
    const QString stored = ReadFile().InstallId;
    s.InstallId = stored.isEmpty() ? made : stored;
  }

  // Sources are applied weakest first, each overwriting the address and its source together, so
  // the last one present wins.
  s.BaseUrl = DefaultBaseUrl();
  s.ServerSource = QStringLiteral("default");
  const QString fromEnvironment = qEnvironmentVariable(kBaseUrlVariable).trimmed();
  if (!fromEnvironment.isEmpty()) {
    s.BaseUrl = fromEnvironment;
    s.ServerSource = QString::fromLatin1(kBaseUrlVariable);
  }
  const std::optional<QString> option = ServerOverride();
  if (option && !IsBlank(*option)) {
    s.BaseUrl = option->trimmed();
    s.ServerSource = QStringLiteral("--server");
  }
  return s;
}

}  // namespace Brannic::App::Sync
