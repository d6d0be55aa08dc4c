#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>

#include "support/TestSupport.h"

namespace Corvane::Test {

// Points the per-user folders at a fresh temporary home for the lifetime of
// the object: HOME, XDG_CONFIG_HOME and XDG_DATA_HOME are set, and restored
// afterwards, so SyncPaths resolves under Home().
class UserFolders {
 public:
  UserFolders();
  ~UserFolders();
  UserFolders(const UserFolders&) = delete;
  UserFolders& operator=(const UserFolders&) = delete;

  const std::filesystem::path& Home() const { return m_home.Path(); }
  std::filesystem::path Config() const { return m_home.Path() / "config"; }
  std::filesystem::path Data() const { return m_home.Path() / "data"; }

 private:
  struct Saved {
    const char* name;
    std::optional<QByteArray> value;
  };
  TempDir m_home;
  Saved m_saved[3];
};

// A QCoreApplication for the tests that need an event loop (made once).
void EnsureCoreApplication();

std::string ReadText(const std::filesystem::path& path);
void WriteText(const std::filesystem::path& path, const std::string& text);
// The permission bits of a file or folder (st_mode & 07777).
unsigned ModeOf(const std::filesystem::path& path);

}  // namespace Corvane::Test
