#include "sessions/TargetCleanser.h"

#include <QRegularExpression>

namespace Brannic::App {

const QHash<QString, QString>& TargetCleanser::TargetAliases() {
  static const QHash<QString, QString> aliases = [] {
    const struct {
      const char* canonical;
      std::initializer_list<const char*> spellings;
    } rows[] = {
        {"M42", {"M 042", "M 42", "M42", "NGC 1976", "NGC1976"}},
        {"M31", {"M 031", "M 31", "M31", "NGC 224", "NGC224"}},
        {"M45", {"M 045", "M 45", "M45"}},
        {"M51", {"M 051", "M 51", "M51", "NGC 5194", "NGC5194"}},
        {"M101", {"M 101", "M101", "NGC 5457"}},
        {"M8", {"M 008", "M 8", "M8"}},
    };
    QHash<QString, QString> map;
    for (const auto& row : rows)
      for (const char* spelling : row.spellings) map.insert(QString::fromLatin1(spelling).toLower(), row.canonical);
    return map;
  }();
  return aliases;
}

QString TargetCleanser::Canonical(const QString& name) {
  // Blanks and tabs only: the name is collapsed, not cleaned of other
  // characters. The two patterns take ASCII digits and letters only (no
  // Unicode properties), and \z so that a trailing line break is no match.
  static const QRegularExpression lettersAndNumber(QStringLiteral("^([A-Za-z]{2,})\\s*0*(\\d+)\\z"));
  static const QRegularExpression messier(QStringLiteral("^[Mm]\\s*0*(\\d+)\\z"));

  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty()) return {};
  QString collapsed;
  collapsed.reserve(trimmed.size());
  for (const QChar c : trimmed) {
    if (c == u' ' || c == u'\t') {
      if (!collapsed.endsWith(u' ')) collapsed.append(u' ');
    } else {
      collapsed.append(c);
    }
  }

  const auto alias = TargetAliases().constFind(collapsed.toLower());
  if (alias != TargetAliases().constEnd()) return *alias;

  if (const auto m = lettersAndNumber.match(collapsed); m.hasMatch())
    return m.captured(1).toUpper() + u' ' + m.captured(2);
  if (const auto m = messier.match(collapsed); m.hasMatch()) return u'M' + m.captured(1);
  return collapsed;
}

}  // namespace Brannic::App
