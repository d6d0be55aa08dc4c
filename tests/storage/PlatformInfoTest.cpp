/*
 * Checks how PlatformInfo names the processor architecture and the system, and how it reads the
 * build stamp.
 */
#include <gtest/gtest.h>

#include <sys/utsname.h>

#include "storage/PlatformInfo.h"

using Brannic::App::PlatformInfo;

// Several machine names share one result, and an unlisted one such as "riscv64" passes through
// unchanged.
TEST(PlatformInfo, ArchitecturesAreNamedAsTheServiceExpects) {
  const struct {
    const char* machine;
    const char* expected;
  } rows[] = {{"x86_64", "x64"},   {"amd64", "x64"}, {"i686", "x86"},         {"i386", "x86"},
              {"aarch64", "arm64"}, {"arm64", "arm64"}, {"armv7l", "arm"},    {"riscv64", "riscv64"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.machine);
    EXPECT_EQ(PlatformInfo::ArchitectureFromMachine(row.machine).toStdString(), row.expected);
  }
  struct utsname info {};
  // Must hold first, since the checks below use what uname filled in.
  ASSERT_EQ(::uname(&info), 0);
  EXPECT_EQ(PlatformInfo::OsArchitecture(), PlatformInfo::ArchitectureFromMachine(info.machine));
  // Only the start is fixed: system name, a blank, then the release.
  EXPECT_TRUE(PlatformInfo::OsDescription().startsWith(QString::fromLocal8Bit(info.sysname) + ' ' + info.release));
}

TEST(PlatformInfo, BuildStampIsReadable) {
  EXPECT_FALSE(PlatformInfo::InformationalVersion().isEmpty());
  EXPECT_TRUE(PlatformInfo::VersionNumber().contains('.'));
  ASSERT_TRUE(PlatformInfo::BuildDate().has_value()) << PlatformInfo::BuildDateText().toStdString();
  EXPECT_FALSE(PlatformInfo::ParseBuildDate("").has_value());
  EXPECT_FALSE(PlatformInfo::ParseBuildDate("yesterday").has_value());
  // 23:41:07 at +01:00 is 22:41:07 UTC, so a date without an offset has to be read as UTC.
  const auto withOffset = PlatformInfo::ParseBuildDate("2026-03-14T23:41:07+01:00");
  ASSERT_TRUE(withOffset.has_value());
  EXPECT_EQ(withOffset, PlatformInfo::ParseBuildDate("2026-03-14T22:41:07"));
}
