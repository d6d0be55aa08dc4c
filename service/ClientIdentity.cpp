/*
 * Builds the identity headers from a client id kept in a mutex-guarded static and from the build's
 * version and platform texts. Apply() composes the User-Agent and adds it only when a small parser
 * accepts it. The parser walks an index over the bytes: the two Take functions return the index
 * after what they consumed, and IsValidUserAgent checks the white space between the pieces. Until
 * SetClientId has run the id is empty, so the composed User-Agent starts with "/" and is refused.
 */
#include "service/ClientIdentity.h"

#include <mutex>

#include <QStringList>

#include "service/HttpClient.h"
#include "storage/PlatformInfo.h"

namespace Brannic::App::Sync {
namespace {

std::mutex g_lock;
// Built on first use, so it exists however early the first caller runs. Callers hold g_lock while
// they use the reference.
QString& ClientIdSlot() {
  static QString id;
  return id;
}

// RFC 9110 tchar.
bool IsTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '|': case '~':
      return true;
    default:
      return false;
  }
}

// Returns `i` unchanged when no token character stands there; callers read that as a missing
// token.
qsizetype TakeToken(QByteArrayView v, qsizetype i) {
  while (i < v.size() && IsTokenChar(v[i])) ++i;
  return i;
}

// A comment from its "(" at `i`: nested comments and quoted pairs allowed.
// Returns the index after its ")", or -1 when it is not well formed.
qsizetype TakeComment(QByteArrayView v, qsizetype i) {
  int depth = 0;
  for (; i < v.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(v[i]);
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      // For "(a (b) c)" the depth runs 1, 2, 1, 0, and only the last ")" ends the comment.
      if (--depth == 0) return i + 1;
    } else if (c == '\\') {
      // Steps over the quoted character, so "\)" does not close the comment.
      if (++i >= v.size()) return -1;
      const unsigned char quoted = static_cast<unsigned char>(v[i]);
      if (quoted != '\t' && (quoted < 0x20 || quoted == 0x7F)) return -1;
    } else if (c != '\t' && (c < 0x20 || c == 0x7F)) {
      return -1;
    }
  }
  return -1;
}

}  // namespace

void ClientIdentity::SetClientId(const QString& id) {
  const std::lock_guard lock(g_lock);
  ClientIdSlot() = id;
}

QString ClientIdentity::ClientId() {
  const std::lock_guard lock(g_lock);
  return ClientIdSlot();
}

QString ClientIdentity::VersionFrom(const QString& informationalVersion, const QString& versionNumber) {
  if (!informationalVersion.isEmpty()) {
    const qsizetype plus = informationalVersion.indexOf(u'+');
    // "2.0.1+abc" gives "2.0.1"; "+abc" has its plus at 0 and stays whole.
    return plus > 0 ? informationalVersion.left(plus) : informationalVersion;
  }
  if (!versionNumber.isEmpty()) {
    // Four numbers, as a version of major.minor.build.revision.
    QStringList parts = versionNumber.split(u'.');
    while (parts.size() < 4) parts << QStringLiteral("0");
    return parts.mid(0, 4).join(u'.');
  }
  return QStringLiteral("0");
}

QString ClientIdentity::Version() {
  return VersionFrom(PlatformInfo::InformationalVersion(), PlatformInfo::VersionNumber());
}

QString ClientIdentity::UserAgentFrom(const QString& clientId, const QString& version, const QString& osDescription,
                                      const QString& architecture) {
  const QString osWord = osDescription.trimmed().section(u' ', 0, 0).toLower();
  return clientId + u'/' + version + QStringLiteral(" (") + osWord + u'/' + architecture.toLower() + u')';
}

bool ClientIdentity::IsValidUserAgent(QByteArrayView v) {
  qsizetype i = 0;
  bool first = true;
  while (i < v.size()) {
    if (!first) {
      const qsizetype start = i;
      while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
      // Refuses "a/1(b)", which has no white space between its pieces, and text that ends in white
      // space.
      if (i == start || i == v.size()) return false;
    }
    if (v[i] == '(') {
      if (first) return false;
      i = TakeComment(v, i);
      if (i < 0) return false;
    } else {
      const qsizetype end = TakeToken(v, i);
      if (end == i) return false;
      i = end;
      if (i < v.size() && v[i] == '/') {
        const qsizetype versionEnd = TakeToken(v, i + 1);
        if (versionEnd == i + 1) return false;
        i = versionEnd;
      }
    }
    first = false;
  }
  // Still true for empty text, which is therefore refused.
  return !first;
}

void ClientIdentity::Apply(HttpClient& client) {
  const QString id = ClientId();
  const QString version = Version();
  client.RemoveDefaultHeader("X-Client-Id");
  client.RemoveDefaultHeader("X-Client-Version");
  client.AddDefaultHeader("X-Client-Id", id.toUtf8());
  client.AddDefaultHeader("X-Client-Version", version.toUtf8());

  // Removed before the new text is checked, so a refused one does not leave an older User-Agent
  // behind.
  client.RemoveDefaultHeader("User-Agent");
  const QByteArray userAgent =
      UserAgentFrom(id, version, PlatformInfo::OsDescription(), PlatformInfo::OsArchitecture()).toUtf8();
  if (IsValidUserAgent(userAgent)) client.AddDefaultHeader("User-Agent", userAgent);
}

}  // namespace Brannic::App::Sync
