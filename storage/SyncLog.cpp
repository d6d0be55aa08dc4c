#include "storage/SyncLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include "storage/SyncPaths.h"
#include "storage/UserFiles.h"

namespace Brannic::App::Sync {
namespace {

const QString kFileName = QStringLiteral("signin.log");

// A scheme, "://", then the user information up to the last "@" before the
// host. The user information may hold "@" itself (a lenient parser takes the
// last one), so the class admits it and backtracking finds the last "@".
const QRegularExpression& UserInfoPattern() {
  static const QRegularExpression pattern = [] {
    QRegularExpression p(QStringLiteral(R"re(\b([a-z][a-z0-9+.\-]*://)([^/?#\s"]+)@)re"),
                         QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    p.optimize();
    return p;
  }();
  return pattern;
}

QString Placeholder(qsizetype length) {
  return QLatin1Char('<') + QString::number(length) + QStringLiteral(" chars>");
}

// Replaces every match of `pattern`, left to right without overlaps, by what
// `replace` makes of it; the text between matches is kept as it stands.
template <typename Replace>
QString ReplaceAll(const QString& text, const QRegularExpression& pattern, Replace replace) {
  QString out;
  qsizetype last = 0;
  auto it = pattern.globalMatch(text);
  if (!it.hasNext()) return text;
  out.reserve(text.size());
  while (it.hasNext()) {
    const QRegularExpressionMatch m = it.next();
    out += QStringView(text).mid(last, m.capturedStart() - last);
    replace(out, m);
    last = m.capturedEnd();
  }
  out += QStringView(text).mid(last);
  return out;
}

}  // namespace

LogFile::LogFile(QString path, qint64 sizeLimit) : m_path(std::move(path)), m_sizeLimit(sizeLimit) {}

void LogFile::Append(const QString& message) {
  std::lock_guard lock(m_lock);
  try {
    if (!CreatePrivateDirectory(QFileInfo(m_path).path())) return;
    const QByteArray native = QFile::encodeName(m_path);
    struct stat info {};
    // A log that cannot be started over is not appended to either.
    if (::stat(native.constData(), &info) == 0 && info.st_size > m_sizeLimit && ::unlink(native.constData()) != 0)
      return;

    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    const QByteArray line = stamp.toUtf8() + "  " + message.toUtf8() + "\n";
    AppendToPrivateFile(m_path, std::string_view(line.constData(), static_cast<std::size_t>(line.size())));
  } catch (...) {
    // Logging never fails its caller; the line is lost.
  }
}

namespace {

LogFile& Log() {
  static LogFile log(QDir(SyncPaths::LocalDirectory()).filePath(kFileName));
  return log;
}

}  // namespace

void SyncLog::Write(const QString& message) { Log().Append(MaskUserInfo(message)); }

QString SyncLog::Path() { return Log().Path(); }

const QRegularExpression& SyncLog::SecretPattern() {
  static const QRegularExpression pattern = [] {
    QRegularExpression p(QStringLiteral(R"re(\b(token|state|apiToken|access_token)=([^&\s"]+))re"),
                         QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    p.optimize();
    return p;
  }();
  return pattern;
}

const QRegularExpression& SyncLog::JsonSecretPattern() {
  static const QRegularExpression pattern = [] {
    QRegularExpression p(QStringLiteral(R"re("(token|state|apiToken|access_token|refreshToken)"\s*:\s*"([^"]*)")re"),
                         QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    p.optimize();
    return p;
  }();
  return pattern;
}

QString SyncLog::Redact(const QString& text) {
  const QString queries = ReplaceAll(text, SecretPattern(), [](QString& out, const QRegularExpressionMatch& m) {
    out += m.capturedView(1);
    out += QLatin1Char('=');
    out += Placeholder(m.capturedLength(2));
  });
  const QString members = ReplaceAll(queries, JsonSecretPattern(), [](QString& out, const QRegularExpressionMatch& m) {
    out += QLatin1Char('"');
    out += m.capturedView(1);
    out += QStringLiteral("\":\"");
    out += Placeholder(m.capturedLength(2));
    out += QLatin1Char('"');
  });
  return MaskUserInfo(members);
}

QString SyncLog::MaskUserInfo(const QString& text) {
  return ReplaceAll(text, UserInfoPattern(), [](QString& out, const QRegularExpressionMatch& m) {
    out += m.capturedView(1);
    const QStringView info = m.capturedView(2);
    const qsizetype colon = info.indexOf(QLatin1Char(':'));
    if (colon < 0) {
      out += Placeholder(info.size());
    } else {
      out += Placeholder(colon);
      out += QLatin1Char(':');
      out += Placeholder(info.size() - colon - 1);
    }
    out += QLatin1Char('@');
  });
}

}  // namespace Brannic::App::Sync
