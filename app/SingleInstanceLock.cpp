#include "app/SingleInstanceLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include "engine/base/Error.h"

namespace Corvane::App {

namespace {

// Denied access is a fault of the set-up that a report should show; every
// other failure is an input/output error that start-up answers with its line.
bool IsDenied(int error) { return error == EACCES || error == EPERM; }

[[noreturn]] void ThrowDenied(const QString& path, int error) {
  throw Brannic::Engine::Error(Brannic::Engine::ErrorKind::UnauthorizedAccess,
                               "Access to the path '" + path.toStdString() + "' is denied (" +
                                   std::strerror(error) + ").");
}

// mkdir -p with 0700 for each folder made here. Returns 0 or the errno of the
// step that failed.
int MakeFolders(const QString& folder) {
  const QByteArray path = QFile::encodeName(QDir::cleanPath(QDir(folder).absolutePath()));
  for (qsizetype i = 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    const QByteArray part = path.left(i);
    if (::mkdir(part.constData(), 0700) == 0 || errno == EEXIST) continue;
    return errno;
  }
  struct stat info {};
  if (::stat(path.constData(), &info) != 0) return errno;
  return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

}  // namespace

SingleInstanceLock::~SingleInstanceLock() { Release(); }

SingleInstanceLock::Outcome SingleInstanceLock::Acquire(const QString& folder) {
  Release();
  if (const int error = MakeFolders(folder); error != 0) {
    if (IsDenied(error)) ThrowDenied(folder, error);
    return Outcome::Busy;
  }
  const QString path = QDir(folder).filePath(QString::fromLatin1(kFileName));
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int error = errno;
    if (IsDenied(error)) ThrowDenied(path, error);
    return Outcome::Busy;
  }
  int locked;
  do {
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    ::close(fd);
    return Outcome::Busy;
  }
  m_fd = fd;
  return Outcome::Held;
}

void SingleInstanceLock::Release() {
  if (m_fd < 0) return;
  ::close(m_fd);
  m_fd = -1;
}

}  // namespace Corvane::App
