// Fuzz target: the masking of secrets in logged text (SyncLog::Redact, and
// MaskUserInfo on its own) on any text. An input starting with a zero byte is
// taken as UTF-16 code units, so that lone surrogates reach the masking too;
// any other as UTF-8. Text without a secret's name and without "@" must come
// back unchanged.
#include <QString>

#include "FuzzSupport.h"
#include "storage/SyncLog.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using Brannic::App::Sync::SyncLog;
  QString text;
  if (size > 0 && data[0] == 0) {
    const std::size_t units = (size - 1) / 2;
    text.resize(static_cast<qsizetype>(units));
    for (std::size_t i = 0; i < units; ++i)
      text[static_cast<qsizetype>(i)] = QChar(static_cast<char16_t>(data[1 + 2 * i] | data[2 + 2 * i] << 8));
  } else {
    text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  }
  const QString redacted = SyncLog::Redact(text);
  const QString masked = SyncLog::MaskUserInfo(text);
  const bool mayHoldSecret = text.contains(QStringLiteral("token"), Qt::CaseInsensitive) ||
                             text.contains(QStringLiteral("state"), Qt::CaseInsensitive) || text.contains(u'@');
  if (!mayHoldSecret && (redacted != text || masked != text))
    Corvane::Fuzz::Fail("redact", "text without a secret changed");
  return 0;
}
