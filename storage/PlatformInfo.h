#pragma once

#include <optional>

#include <QString>

#include "engine/base/Dates.h"

namespace Brannic::App {

// What the program knows about its own build and the machine it runs on, in
// one place for the crash reports and the service client's identity headers.
// All functions are thread-safe and never fail.
class PlatformInfo {
 public:
  // The informational version the build stamped: the project version, which
  // may carry build metadata after a "+" ("2026.10.13+abc1234"). Callers cut
  // the metadata themselves where they need to. Empty when the build stamped
  // none.
  static QString InformationalVersion();

  // The project version as dotted numbers ("0.1.0"); empty when unknown.
  static QString VersionNumber();

  // The build time as the build recorded it: ISO 8601 text in UTC
  // ("2026-03-14T22:41:07Z"), empty when the build recorded none.
  static QString BuildDateText();

  // BuildDateText() read as a UTC instant (an offset is converted, a text
  // without one taken as UTC); nullopt when it is missing or does not parse.
  static std::optional<Engine::UtcTime> BuildDate();
  static std::optional<Engine::UtcTime> ParseBuildDate(const QString& text);

  // The operating system's kernel name, release and version separated by
  // blanks, as uname(2) gives them ("Linux 6.1.0-18-amd64 #1 SMP ...",
  // "Darwin 23.1.0 Darwin Kernel Version 23.1.0: ..."). Computed once.
  static QString OsDescription();

  // The operating system's processor architecture in lower case: "x64",
  // "x86", "arm64", "arm", otherwise the machine name uname(2) gives.
  static QString OsArchitecture();
  // The mapping behind OsArchitecture(), from a uname(2) machine name.
  static QString ArchitectureFromMachine(const QString& machine);

  // The compiler and the Qt version the program runs on ("GCC 12.2.0, Qt 6.4.2").
  static QString Toolchain();
};

}  // namespace Brannic::App
