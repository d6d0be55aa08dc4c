#include "Views/PathTrim.h"

#include <QRegularExpression>
#include <QStringList>

namespace Corvane::App::Views {

namespace {

const QString kEllipsis = QStringLiteral("…");

}  // namespace

QString PathTrim::elide(const QString& path, const QFont& font, qreal width) {
  return Elide(path, QFontMetricsF(font), width);
}

QString PathTrim::Elide(const QString& path, const QFontMetricsF& metrics, qreal width) {
  if (metrics.horizontalAdvance(path) <= width) return path;
  // The separator the path uses, kept as it is.
  const QChar separator = path.contains(QLatin1Char('\\')) && !path.contains(QLatin1Char('/')) ? QLatin1Char('\\')
                                                                                                : QLatin1Char('/');
  const QStringList parts = path.split(separator);
  if (parts.size() < 3) return path;
  // Keep the first `head` and the last `tail` components with "…" between
  // them, dropping one more component per step, from the longer side.
  const int count = int(parts.size());
  int head = count / 2;
  int tail = count - head;
  while (true) {
    if (head >= tail && head > 1) --head;
    else if (tail > 1) --tail;
    else break;
    QStringList kept = parts.mid(0, head);
    kept << kEllipsis;
    kept << parts.mid(count - tail);
    const QString candidate = kept.join(separator);
    if (metrics.horizontalAdvance(candidate) <= width) return candidate;
  }
  return kEllipsis + separator + parts.last();
}

}  // namespace Corvane::App::Views
