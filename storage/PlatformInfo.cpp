/*
 * Answers questions about the build and the machine it runs on. Build values are string macros
 * fixed at compile time; machine values come from a single uname call whose result System() keeps,
 * and the architecture is mapped from its machine name.
 */
#include "storage/PlatformInfo.h"

#include <QtGlobal>

#include <sys/utsname.h>

#include "storage/BuildStamp.h"

namespace Brannic::App {
namespace {

struct Uname {
  QString description;
  QString machine;
};

const Uname& System() {
  // Initialisation of a function-local static runs once even when threads arrive together, so
  // callers need no lock. If uname fails, both texts stay empty, and so do the description and
  // architecture built on them.
  static const Uname value = [] {
    Uname result;
    struct utsname info {};
    if (::uname(&info) == 0) {
      result.description = QString::fromLocal8Bit(info.sysname) + QLatin1Char(' ') +
                           QString::fromLocal8Bit(info.release) + QLatin1Char(' ') +
                           QString::fromLocal8Bit(info.version);
      result.machine = QString::fromLocal8Bit(info.machine);
    }
    return result;
  }();
  return value;
}

}  // namespace

QString PlatformInfo::InformationalVersion() { return QStringLiteral(CORVANE_INFORMATIONAL_VERSION); }

QString PlatformInfo::VersionNumber() { return QStringLiteral(CORVANE_VERSION_NUMBER); }

QString PlatformInfo::BuildDateText() { return QStringLiteral(CORVANE_BUILD_DATE); }

std::optional<Engine::UtcTime> PlatformInfo::BuildDate() { return ParseBuildDate(BuildDateText()); }

std::optional<Engine::UtcTime> PlatformInfo::ParseBuildDate(const QString& text) {
  if (text.trimmed().isEmpty()) return std::nullopt;
  return Engine::ParseUtcDateTime(text.toStdString());
}

QString PlatformInfo::OsDescription() { return System().description.trimmed(); }

QString PlatformInfo::OsArchitecture() { return ArchitectureFromMachine(System().machine); }

QString PlatformInfo::ArchitectureFromMachine(const QString& machine) {
  const QString m = machine.trimmed().toLower();
  if (m == QLatin1String("x86_64") || m == QLatin1String("amd64")) return QStringLiteral("x64");
  if (m == QLatin1String("i386") || m == QLatin1String("i486") || m == QLatin1String("i586") ||
      m == QLatin1String("i686") || m == QLatin1String("x86"))
    return QStringLiteral("x86");
  // "arm64" must be matched before the prefix test below, which would turn it into "arm"; "armv7l"
  // does fall through to that test.
  if (m == QLatin1String("aarch64") || m == QLatin1String("arm64")) return QStringLiteral("arm64");
  if (m.startsWith(QLatin1String("arm"))) return QStringLiteral("arm");
  return m;
}

QString PlatformInfo::Toolchain() {
#if defined(__clang__)
  // Clang defines __GNUC__ as well, so it has to be tested first.
  const QString compiler = QStringLiteral("Clang " __clang_version__).trimmed();
#elif defined(__GNUC__)
  const QString compiler = QStringLiteral("GCC %1.%2.%3").arg(__GNUC__).arg(__GNUC_MINOR__).arg(__GNUC_PATCHLEVEL__);
#else
  const QString compiler = QStringLiteral("unknown compiler");
#endif
  // qVersion() gives the version of the Qt library loaded at run time, which may differ from the
  // one compiled against.
  return compiler + QStringLiteral(", Qt ") + QString::fromLatin1(qVersion());
}

}  // namespace Brannic::App
