/*
 * Builds the two per-user paths by joining a platform folder with a folder name that the whole
 * process shares. A path request first looks up the platform folder, creating it where needed,
 * then copies the name under g_nameLock. A name set after a path was handed out affects later
 * requests only.
 */
#include "storage/SyncPaths.h"

#include <QDir>
#include <QStandardPaths>
#include <QtGlobal>

#include <mutex>

#include "storage/UserFiles.h"

namespace Brannic::App::Sync {
namespace {

std::mutex g_nameLock;
// The reference outlives the lock, so callers hold g_nameLock while they use it and hand out
// copies.
QString& Name() {
  static QString name = QStringLiteral("Corvane");
  return name;
}

QString PlatformFolder(SyncPaths::FolderKind kind) {
#if defined(Q_OS_MACOS)
  // Application Support for both: Qt's config location on macOS is
  // ~/Library/Preferences, which is meant for property lists, not our files.
  Q_UNUSED(kind);
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#elif defined(Q_OS_WIN)
  return qEnvironmentVariable(kind == SyncPaths::FolderKind::RoamingApplicationData ? "APPDATA" : "LOCALAPPDATA");
#else
  return QStandardPaths::writableLocation(kind == SyncPaths::FolderKind::RoamingApplicationData
                                              ? QStandardPaths::GenericConfigLocation
                                              : QStandardPaths::GenericDataLocation);
#endif
}

}  // namespace

void SyncPaths::SetFolderName(const QString& name) {
  // Joining an empty name would give the shared per-user folder itself, so the earlier name stays.
  if (name.isEmpty()) return;
  std::lock_guard lock(g_nameLock);
  Name() = name;
}

QString SyncPaths::FolderName() {
  std::lock_guard lock(g_nameLock);
  return Name();
}

QString SyncPaths::UserFolder(FolderKind kind) {
  const QString folder = PlatformFolder(kind);
  if (!folder.isEmpty()) {
    CreatePrivateDirectory(folder);
    return folder;
  }
  return QDir(QDir::homePath()).filePath(QStringLiteral(".config"));
}

QString SyncPaths::Directory() {
  return QDir(UserFolder(FolderKind::RoamingApplicationData)).filePath(FolderName());
}

QString SyncPaths::LocalDirectory() {
  return QDir(UserFolder(FolderKind::LocalApplicationData)).filePath(FolderName());
}

}  // namespace Brannic::App::Sync
