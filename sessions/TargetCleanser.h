#pragma once

#include <QHash>
#include <QString>

namespace Brannic::App {

// The form under which a group's target is compared with the names of the
// user's service projects. Pure; any thread.
class TargetCleanser {
 public:
  // Canonical form of a target name: white space collapsed, a few well-known
  // spellings mapped to their Messier name ('NGC 1976' -> "M42"), a catalogue
  // name with a number spelt '<LETTERS> <number>' ('ngc 07000' -> 'NGC 7000')
  // or 'M<number>'. Empty for an empty or all-white-space name.
  static QString Canonical(const QString& name);

  // Spelling (lower-cased, so keys match ignoring case) -> canonical name.
  static const QHash<QString, QString>& TargetAliases();
};

}  // namespace Brannic::App
