#include "storage/SettingsFile.h"

#include <QFile>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace Brannic::App {
namespace {

struct HeldFiles {
  std::mutex lock;
  QSet<QString> paths;
};

HeldFiles& Held() {
  static HeldFiles held;
  return held;
}

enum class Moved { Done, Taken, Gone, Failed };

// Renames `from` to `to` unless something is at `to` already.
Moved RenameNoReplace(const QByteArray& from, const QByteArray& to) {
  if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return Moved::Done;
  if (errno == EEXIST) return Moved::Taken;
  if (errno == ENOENT) return Moved::Gone;
  if (errno != EINVAL && errno != ENOSYS) return Moved::Failed;
  // A file system without RENAME_NOREPLACE: a hard link is never made over
  // an existing name either; the old name is then removed.
  if (::link(from.constData(), to.constData()) == 0) {
    if (::unlink(from.constData()) == 0) return Moved::Done;
    ::unlink(to.constData());
    return Moved::Failed;
  }
  if (errno == EEXIST) return Moved::Taken;
  if (errno == ENOENT) return Moved::Gone;
  return Moved::Failed;
}

}  // namespace

std::optional<QString> SetAsideDamaged(const QString& path) {
  try {
    const QByteArray from = QFile::encodeName(path);
    for (int n = 1; n <= kDamagedCopies; ++n) {
      const QString name =
          path + (n == 1 ? QStringLiteral(".damaged") : QStringLiteral(".damaged-") + QString::number(n));
      switch (RenameNoReplace(from, QFile::encodeName(name))) {
        case Moved::Done: {
          // The copy holds the user's settings: owner-only, as the files the
          // program writes (a link or a pipe is left as it is).
          const QByteArray to = QFile::encodeName(name);
          struct stat info {};
          if (::lstat(to.constData(), &info) == 0 && S_ISREG(info.st_mode)) ::chmod(to.constData(), 0600);
          return name;
        }
        case Moved::Taken: continue;
        case Moved::Gone:
        case Moved::Failed: return std::nullopt;
      }
    }
    return std::nullopt;
  } catch (...) {
    return std::nullopt;
  }
}

bool MayReplaceSettingsFile(const QString& path) {
  std::lock_guard lock(Held().lock);
  return !Held().paths.contains(path);
}

namespace detail {

void SetAsideOrHold(const QString& path) {
  if (SetAsideDamaged(path)) return;
  struct stat info {};
  // Gone meanwhile (another reader set it aside): nothing to keep.
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0 && errno == ENOENT) return;
  std::lock_guard lock(Held().lock);
  Held().paths.insert(path);
}

}  // namespace detail
}  // namespace Brannic::App
