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
  if (parent != clean && !CreatePrivateDirectory(parent)) return false;
  const QByteArray native = QFile::encodeName(clean);
  if (::mkdir(native.constData(), kFolderMode) == 0) {
    // mkdir's mode passes through the umask; the folder must end up 0700.
    ::chmod(native.constData(), kFolderMode);
    return true;
  }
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
  ok = (::close(fd) == 0) && ok;
  if (ok && ::rename(nativeTemp.constData(), nativePath.constData()) == 0) return true;
  ::unlink(nativeTemp.constData());
  return false;
}

bool AppendToPrivateFile(const QString& path, std::string_view bytes) {
  const QByteArray native = QFile::encodeName(path);
  const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, kFileMode);
  if (fd < 0) return false;
  const bool ok = WriteAll(fd, bytes);
  return (::close(fd) == 0) && ok;
}

std::optional<std::string> ReadTextFile(const QString& path) {
  const std::optional<QByteArray> bytes = ReadFileBytes(path);
  if (!bytes) return std::nullopt;
  return TextOfBytes(*bytes);
}

std::optional<QByteArray> ReadFileBytes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) return std::nullopt;
  return bytes;
}

std::string TextOfBytes(const QByteArray& bytes) {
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
