#include <gtest/gtest.h>

#include <QtGlobal>

#include <filesystem>
#include <optional>
#include <sys/stat.h>

#include "engine/base/Error.h"
#include "storage/CredentialStore.h"
#include "storage/StorageTestSupport.h"

using namespace Corvane::Test;
using Brannic::App::Sync::CredentialStore;

namespace {

// These tests never reach a real secret store: the Secret Service client is
// pointed at a bus that does not exist, as on a machine without a store (and
// a developer's own keyring stays untouched). The tests against a real store
// are in the integration suite.
class CredentialStoreTest : public testing::Test {
 protected:
  CredentialStoreTest() : m_bus(qgetenv("DBUS_SESSION_BUS_ADDRESS")), m_display(qgetenv("DISPLAY")) {
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/corvane-bus");
    qunsetenv("DISPLAY");
  }
  ~CredentialStoreTest() override {
    m_bus.isEmpty() ? qunsetenv("DBUS_SESSION_BUS_ADDRESS") : qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus);
    if (!m_display.isEmpty()) qputenv("DISPLAY", m_display);
  }

  std::filesystem::path Folder() const { return m_folders.Config() / "Corvane"; }
  std::filesystem::path File() const { return Folder() / "sync-token.json"; }
  void WriteFile(const std::string& text) {
    std::filesystem::create_directories(Folder());
    WriteText(File(), text);
  }

  QByteArray m_bus;
  QByteArray m_display;
  UserFolders m_folders;
};

}  // namespace

TEST_F(CredentialStoreTest, MissingOrDamagedFileIsNoSignIn) {
  // None of these reaches the secret store: the file decides first.
  EXPECT_FALSE(CredentialStore::Load().has_value());
  for (const char* text : {"null", "{\"apiToken\": \"x\",", "{\"savedUtc\": 5}", "[]"}) {
    SCOPED_TRACE(text);
    WriteFile(text);
    EXPECT_FALSE(CredentialStore::Load().has_value());
  }
  std::filesystem::remove(File());
  CredentialStore::Delete();  // nothing saved: does nothing, does not fail
  EXPECT_FALSE(std::filesystem::exists(File()));
}

TEST_F(CredentialStoreTest, APipeOrADeviceInTheFilesPlaceIsNoSignIn) {
  std::filesystem::create_directories(Folder());
  for (const bool pipe : {true, false}) {
    SCOPED_TRACE(pipe ? "a pipe" : "a link to an endless device");
    std::filesystem::remove(File());
    if (pipe) {
      ASSERT_EQ(::mkfifo(File().c_str(), 0600), 0);
    } else {
      std::filesystem::create_symlink("/dev/zero", File());
    }
    std::optional<Brannic::App::Sync::StoredCredential> loaded;
    ASSERT_TRUE(FinishesWithin(std::chrono::seconds(10), [&] { loaded = CredentialStore::Load(); }));
    EXPECT_FALSE(loaded.has_value());
  }
}

TEST_F(CredentialStoreTest, WithoutSecretStoreSavingFailsAndAFileTokenIsStillUsed) {
  try {
    CredentialStore::Save("secret-token", "ann", "https://svc.test");
    FAIL() << "saving without a secret store succeeded";
  } catch (const Brannic::Engine::Error& e) {
    EXPECT_EQ(e.Kind(), "InvalidOperationException");
    EXPECT_EQ(std::string(e.what()).find("secret-token"), std::string::npos);
  }
  EXPECT_FALSE(std::filesystem::exists(File()));

  const std::string legacy =
      R"({"apiToken": "old-token", "username": "ann", "baseUrl": "https://svc.test", "savedUtc": "2024-05-01T10:00:00Z"})";
  WriteFile(legacy);
  const auto loaded = CredentialStore::Load();
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->ApiToken, "old-token");
  EXPECT_EQ(loaded->Username, "ann");
  EXPECT_EQ(ReadText(File()), legacy) << "the only copy of the token must stay";
}
