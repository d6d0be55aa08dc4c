/*
 * Creates, replaces, appends to and reads files through POSIX calls, which let the mode and flags
 * be given in the call that opens the file. ReplaceFile and AppendToPrivateFile share WriteAll and
 * report failure as false. Reading goes through ReadUserFile, which classifies the outcome;
 * ReadFileBytes reduces that to a value or nothing, and TextOfBytes turns the bytes into UTF-8.
 */
#include "storage/UserFiles.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringConverter>
#include <QStringDecoder>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Brannic::App {
namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

// write may take fewer bytes than offered: if it takes 4 of 10, the loop offers the other 6. An
// interrupted call took nothing and is repeated. Empty input succeeds without a call.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

bool CreatePrivateDirectory(const QString& path) {
  if (path.isEmpty()) return false;
  const QString clean = QDir::cleanPath(QDir(path).absolutePath());
  QFileInfo info(clean);
  if (info.isDir()) return true;
  const QString parent = info.path();
  // Parents are made first, since mkdir adds one level only. For /a/b/c with only /a present, the
  // calls go up to /a, then b and c are made in that order. The root is its own parent, which ends
  // the recursion.
  if (parent != clean && !CreatePrivateDirectory(parent)) return false;
  const QByteArray native = QFile::encodeName(clean);
  if (::mkdir(native.constData(), kFolderMode) == 0) {
    // mkdir's mode passes through the umask; the folder must end up 0700.
    ::chmod(native.constData(), kFolderMode);
    return true;
  }
  // Another thread or process may have made the folder since the check above. That counts as
  // success, but a file of that name does not.
  return errno == EEXIST && QFileInfo(clean).isDir();
}

bool CreatePrivateFile(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, kFileMode);
  if (fd >= 0) {
    ::close(fd);
    return true;
  }
  return errno == EEXIST && QFileInfo(path).isFile();
}

bool ReplaceFile(const QString& path, std::string_view bytes, const QString& tempPath) {
  // The process id keeps two processes apart, not two threads of one. A caller's own tempPath must
  // be on the same file system as `path`, or the rename fails.
  const QString temp =
      tempPath.isEmpty() ? path + QLatin1Char('.') + QString::number(QCoreApplication::applicationPid()) + ".tmp"
                         : tempPath;
  const QByteArray nativeTemp = QFile::encodeName(temp);
  const QByteArray nativePath = QFile::encodeName(path);
  // O_NOFOLLOW: a link planted under the temporary name is not written through.
  const int fd = ::open(nativeTemp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, kFileMode);
  if (fd < 0) return false;
  // A temporary file left by an earlier run may carry other rights.
  bool ok = ::fchmod(fd, kFileMode) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
  // close stands first so that it runs even after a failure. Its own error counts too, since some
  // file systems report a failed write only then.
  ok = (::close(fd) == 0) && ok;
  if (ok && ::rename(nativeTemp.constData(), nativePath.constData()) == 0) return true;
  ::unlink(nativeTemp.constData());
  return false;
}

bool AppendToPrivateFile(const QString& path, std::string_view bytes) {
  const QByteArray native = QFile::encodeName(path);
  // O_NONBLOCK: a FIFO in the file's place fails at once (ENXIO) when nobody
  // reads it, and is refused below when somebody does.
  const int fd =
      ::open(native.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, kFileMode);
  if (fd < 0) return false;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return false;
  }
  // A false result can leave part of the bytes appended; nothing is rolled back.
  const bool ok = WriteAll(fd, bytes);
  return (::close(fd) == 0) && ok;
}

std::optional<std::string> ReadTextFile(const QString& path) {
  const std::optional<QByteArray> bytes = ReadFileBytes(path);
  if (!bytes) return std::nullopt;
  return TextOfBytes(*bytes);
}

FileBytes ReadUserFile(const QString& path) {
  FileBytes result;
  const QByteArray native = QFile::encodeName(path);
  int fd = -1;
  do {
    fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    result.status = (errno == ENOENT || errno == ENOTDIR) ? FileRead::Missing : FileRead::Unreadable;
    return result;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    ::close(fd);
    result.status = FileRead::Unreadable;
    return result;
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    result.status = S_ISDIR(info.st_mode) ? FileRead::Unreadable : FileRead::NotRegular;
    return result;
  }
  // Only the bytes the file had when it was opened; a file that shrank
  // meanwhile gives what is left.
  const auto size = static_cast<std::size_t>(info.st_size);
  // The buffer starts uninitialised and is later cut to what arrived: with a size of 100 and reads
  // of 60 and then 0, 60 bytes remain.
  QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
  std::size_t got = 0;
  bool ok = true;
  while (got < size) {
    const ssize_t n = ::read(fd, bytes.data() + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (!ok) {
    result.status = FileRead::Unreadable;
    return result;
  }
  bytes.truncate(static_cast<qsizetype>(got));
  result.status = FileRead::Read;
  result.bytes = std::move(bytes);
  return result;
}

std::optional<QByteArray> ReadFileBytes(const QString& path) {
  FileBytes read = ReadUserFile(path);
  // An empty file still gives a value, an empty array; the reason for a failure is dropped here.
  if (read.status != FileRead::Read) return std::nullopt;
  return std::move(read.bytes);
}

std::string TextOfBytes(const QByteArray& bytes) {
  // Only a byte-order mark selects another encoding; text without one is passed on byte for byte,
  // unvalidated. The bytes FF FE 41 00 are UTF-16 and become "A".
  const auto encoding = QStringConverter::encodingForData(bytes);
  if (!encoding || *encoding == QStringConverter::Utf8) {
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    std::string_view text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());
    return std::string(text);
  }
  QStringDecoder decoder(*encoding);
  const QString text = decoder.decode(bytes);
  return text.toStdString();
}

}  // namespace Brannic::App
