#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace Corvane::App::Views {

// Path texts for narrow places. Any thread.
class PathTrim : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;

  // `path` shortened at whole components to fit `width` in `font`: middle
  // folders give way to "…" one by one, nearest the middle first, so the
  // start and the last folder stay ("/data/…/M31/Lights"); when even the
  // first and last component with "…" between them do not fit, "…" and the
  // last component. A path that fits, or one without separators, comes back
  // as it is. No folder name is ever cut inside.
  Q_INVOKABLE static QString elide(const QString& path, const QFont& font, qreal width);
  static QString Elide(const QString& path, const QFontMetricsF& metrics, qreal width);
};

}  // namespace Corvane::App::Views
