/*
 * Checks that a sign-in is split between two places: the token in the Secret Service and the other
 * fields in a JSON file. The tests save, load and delete through CredentialStore, then look at
 * each side by another route, StoredToken for the entry and ReadText or ModeOf for the file. The
 * entry is shared by all the tests, so SetUp removes it before each one.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QtGlobal>

#include <chrono>
#include <filesystem>

#include "engine/base/Error.h"
#include "storage/CredentialStore.h"
#include "storage/SecretStore.h"
#include "storage/StorageTestSupport.h"

using namespace Corvane::Test;
using Brannic::App::Sync::CredentialStore;
using Brannic::App::Sync::SecretStore;

namespace {

// Runs against the real Secret Service that tools/with-keyring.sh provides;
// secret-tool, a client nobody here wrote, reads back what was stored.
class KeyringCredentialTest : public testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT in SetUp also skips the test body, so without the variable no entry is
    // removed or written in whatever keyring is running.
    ASSERT_TRUE(qEnvironmentVariableIsSet("CORVANE_KEYRING_SESSION")) << "run through tools/with-keyring.sh";
    ASSERT_FALSE(SecretStore::Remove(CredentialStore::kSecretKey).has_value());
  }

  std::filesystem::path Folder() const { return m_folders.Config() / "Corvane"; }
  std::filesystem::path File() const { return Folder() / "sync-token.json"; }
  // The mode is set after the write and replaces all permission bits, so the umask has no say in
  // it.
  void WriteFile(const std::string& text, std::filesystem::perms mode) {
    std::filesystem::create_directories(Folder());
    WriteText(File(), text);
    std::filesystem::permissions(File(), mode);
  }

  // The token as the Secret Service holds it; nullopt when it holds none.
  static std::optional<std::string> StoredToken() {
    // Any non-zero exit counts as no token. The output is not trimmed, so an added newline would
    // fail the comparisons.
    QProcess tool;
    tool.start("secret-tool", {"lookup", "server", "Corvane", "user", CredentialStore::kSecretKey});
    EXPECT_TRUE(tool.waitForFinished(10000));
    if (tool.exitCode() != 0) return std::nullopt;
    return tool.readAllStandardOutput().toStdString();
  }

  UserFolders m_folders;
};

// Mode 0644. Starting from it, a later 0600 shows that the code under test tightened the file.
const std::filesystem::perms kWorldReadable = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                              std::filesystem::perms::group_read | std::filesystem::perms::others_read;

}  // namespace

TEST_F(KeyringCredentialTest, SavedSignInComesBackWithTheTokenOnlyInTheStore) {
  // An older, world-readable file with the token in the clear is replaced.
  WriteFile(R"({"apiToken": "older", "username": "old", "baseUrl": "https://old.test", "savedUtc": "2020-01-01T00:00:00Z"})",
            kWorldReadable);
  const auto before = std::chrono::system_clock::now();
  CredentialStore::Save("tok-123456", "ann", "https://svc.test");

  EXPECT_EQ(StoredToken(), "tok-123456");
  const std::string text = ReadText(File());
  // The apiToken key stays in the file with an empty value; key order and two-space indent are
  // part of what is checked.
  EXPECT_NE(text.find("\"apiToken\": \"\",\n  \"username\": \"ann\",\n  \"baseUrl\": \"https://svc.test\",\n  \"savedUtc\": \""),
            std::string::npos)
      << text;
  // Searching the whole text also catches a token that ended up in another field.
  EXPECT_EQ(text.find("tok-123456"), std::string::npos);
  EXPECT_EQ(ModeOf(File()), 0600u);

  const auto loaded = CredentialStore::Load();
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->ApiToken, "tok-123456");
  EXPECT_EQ(loaded->Username, "ann");
  EXPECT_EQ(loaded->BaseUrl, "https://svc.test");
  // A second of slack, because a time written in whole seconds reads back earlier than it was
  // taken: 10:00:00.7 becomes 10:00:00.
  EXPECT_GE(loaded->SavedUtc, std::chrono::time_point_cast<Brannic::Engine::Ticks>(before) - std::chrono::seconds(1));
  EXPECT_LE(loaded->SavedUtc, std::chrono::time_point_cast<Brannic::Engine::Ticks>(std::chrono::system_clock::now()));
  EXPECT_TRUE(text.find("Z\"\n}") != std::string::npos) << "savedUtc is written in UTC";

  // Saving again replaces the one entry.
  CredentialStore::Save("tok-second", "ann", "https://svc.test");
  EXPECT_EQ(StoredToken(), "tok-second");
  EXPECT_EQ(CredentialStore::Load()->ApiToken, "tok-second");
}

TEST_F(KeyringCredentialTest, TokenInTheClearMovesIntoTheStore) {
  WriteFile(R"({"apiToken": "legacy-token", "username": "ann", "baseUrl": "https://svc.test", "savedUtc": "2024-05-01T10:00:00Z"})",
            kWorldReadable);
  // Load is expected to write as well as read: it stores the token, blanks it in the file and
  // tightens the mode, all checked below.
  const auto loaded = CredentialStore::Load();
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->ApiToken, "legacy-token");
  EXPECT_EQ(StoredToken(), "legacy-token");
  const std::string text = ReadText(File());
  EXPECT_EQ(text.find("legacy-token"), std::string::npos) << text;
  EXPECT_NE(text.find("\"savedUtc\": \"2024-05-01T10:00:00Z\""), std::string::npos) << "the rest is kept";
  EXPECT_EQ(ModeOf(File()), 0600u);

  // The file no longer holds the token, so this second Load can get it only from the store, and
  // must still give an equal result.
  const auto again = CredentialStore::Load();
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *loaded);
}

TEST_F(KeyringCredentialTest, TheStoreWinsOverATokenInTheFile) {
  CredentialStore::Save("from-store", "ann", "https://svc.test");
  // This file has no savedUtc, so Load must also cope without one.
  WriteFile(R"({"apiToken": "stale", "username": "ann", "baseUrl": "https://svc.test"})", kWorldReadable);
  EXPECT_EQ(CredentialStore::Load()->ApiToken, "from-store");
  EXPECT_EQ(StoredToken(), "from-store");
  // Losing to the store is not enough: the stale token must be gone from the file too.
  EXPECT_EQ(ReadText(File()).find("stale"), std::string::npos);
}

TEST_F(KeyringCredentialTest, DeleteRemovesFileAndEntry) {
  CredentialStore::Save("tok", "ann", "https://svc.test");
  CredentialStore::Delete();
  EXPECT_FALSE(std::filesystem::exists(File()));
  EXPECT_EQ(StoredToken(), std::nullopt);
  EXPECT_FALSE(CredentialStore::Load().has_value());
  CredentialStore::Delete();  // nothing left: no failure
}

// A Save that throws must leave the store as it found it. Both cases are covered: an earlier token
// that has to survive, and no entry at all.
TEST_F(KeyringCredentialTest, AFailedFileWriteGivesTheEarlierTokenBack) {
  CredentialStore::Save("first", "ann", "https://svc.test");
  // A folder where the file belongs: the rename over it fails, even for root.
  std::filesystem::remove(File());
  std::filesystem::create_directories(File());
  EXPECT_THROW(CredentialStore::Save("second", "bob", "https://other.test"), Brannic::Engine::Error);
  EXPECT_EQ(StoredToken(), "first");

  // With the entry gone there is no earlier token to put back, so undoing the save has to mean
  // leaving no entry.
  SecretStore::Remove(CredentialStore::kSecretKey);
  EXPECT_THROW(CredentialStore::Save("third", "bob", "https://other.test"), Brannic::Engine::Error);
  EXPECT_EQ(StoredToken(), std::nullopt);  // nothing was there before, nothing stays
  // Removes a folder only while it is empty, so this throws if a failed save left something
  // inside.
  std::filesystem::remove(File());
}
