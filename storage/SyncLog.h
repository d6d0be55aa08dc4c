#pragma once

#include <QRegularExpression>
#include <QString>

#include <mutex>

namespace Brannic::App::Sync {

// An append-only text log with a size limit: each line is the local time
// ("yyyy-MM-dd HH:mm:ss.fff"), two blanks, the message and "\n", UTF-8 without
// a byte-order mark. Before each line the file is checked: when it is longer
// than the limit it is deleted, so the log starts over with the new line and
// may exceed the limit by at most one line. The folder is created 0700 and the
// file 0600 when missing.
//
// Thread-safe: one lock serialises the size check, the deletion and the append
// of one line, so lines never interleave. Append never fails: a line that
// cannot be written (folder or file not creatable, disk full) is lost.
class LogFile {
 public:
  static constexpr qint64 kDefaultSizeLimit = 262144;  // bytes (256 KiB)

  explicit LogFile(QString path, qint64 sizeLimit = kDefaultSizeLimit);
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  void Append(const QString& message);
  const QString& Path() const { return m_path; }

 private:
  QString m_path;
  qint64 m_sizeLimit;
  std::mutex m_lock;
};

// The program's one diagnostic log, "signin.log" in the local data folder,
// and the masking of secrets in what is logged. All functions are
// thread-safe and never fail.
class SyncLog {
 public:
  // Appends one line to "signin.log" (format and size rule of LogFile). The
  // message is written as given, except that the user name and password of
  // any service address in it are masked (MaskUserInfo): masking tokens in
  // URLs and bodies is the caller's choice, through Redact.
  static void Write(const QString& message);

  // The log's full path, fixed by the first use of SyncLog in the process.
  static QString Path();

  // The text with secret values masked, each replaced by "<N chars>" where N
  // is the value's length in UTF-16 code units:
  //   1. the values of the query parameters token, state, apiToken and
  //      access_token (any letter case; the name must start a word, so
  //      id_token is kept), up to the next "&", white space or double quote:
  //      token=abc becomes token=<3 chars>;
  //   2. then the string values of the JSON members token, state, apiToken,
  //      access_token and refreshToken, written back without blanks:
  //      "state" : "xyz" becomes "state":"<3 chars>";
  //   3. then the user name and password of any address of the form
  //      scheme://user:password@host (MaskUserInfo).
  // Nothing else changes. Masking twice masks the placeholders again.
  static QString Redact(const QString& text);

  // Step 3 of Redact alone: "https://ann:pw@host" becomes
  // "https://<3 chars>:<2 chars>@host".
  static QString MaskUserInfo(const QString& text);

  // The shared expressions of steps 1 and 2 (case-insensitive, compiled on
  // first use, safe for concurrent matching).
  static const QRegularExpression& SecretPattern();
  static const QRegularExpression& JsonSecretPattern();
};

}  // namespace Brannic::App::Sync
