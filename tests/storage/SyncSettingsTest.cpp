#include <gtest/gtest.h>

#include <QRegularExpression>

#include <filesystem>
#include <unistd.h>
#include <thread>
#include <vector>

#include "storage/StorageTestSupport.h"
#include "storage/SyncSettings.h"

using namespace Corvane::Test;
using Brannic::App::Sync::SyncSettings;

namespace {

class SyncSettingsTest : public testing::Test {
 protected:
  SyncSettingsTest() {
    m_savedEnvironment = qgetenv("CORVANE_BASE_URL");
    m_hadEnvironment = qEnvironmentVariableIsSet("CORVANE_BASE_URL");
    qunsetenv("CORVANE_BASE_URL");
    SyncSettings::SetServerOverride(std::nullopt);
  }
  ~SyncSettingsTest() override {
    m_hadEnvironment ? qputenv("CORVANE_BASE_URL", m_savedEnvironment) : qunsetenv("CORVANE_BASE_URL");
    SyncSettings::SetServerOverride(std::nullopt);
  }

  std::filesystem::path Folder() const { return m_folders.Config() / "Corvane"; }
  std::filesystem::path File() const { return Folder() / "sync.json"; }
  void WriteFile(const std::string& text) {
    std::filesystem::create_directories(Folder());
    WriteText(File(), text);
  }
  std::size_t FilesInFolder() const {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(Folder()), {}));
  }

  UserFolders m_folders;
  QByteArray m_savedEnvironment;
  bool m_hadEnvironment = false;
};

const QRegularExpression kInstallId(QStringLiteral("^[0-9a-f]{32}$"));

}  // namespace

TEST_F(SyncSettingsTest, FirstLoadMakesTheInstallIdentifierOnce) {
  const SyncSettings first = SyncSettings::Load();
  EXPECT_TRUE(kInstallId.match(first.InstallId).hasMatch()) << first.InstallId.toStdString();
  EXPECT_EQ(first.BaseUrl, SyncSettings::kProductionBaseUrl);
  EXPECT_EQ(first.ServerSource, "default");
  EXPECT_EQ(ReadText(File()), "{\n"
                              "  \"BaseUrl\": \"https://beta.corvane.app\",\n"
                              "  \"LocationId\": null,\n"
                              "  \"EquipmentId\": null,\n"
                              "  \"Labels\": \"\",\n"
                              "  \"Folder\": \"\",\n"
                              "  \"InstallId\": \"" +
                                  first.InstallId.toStdString() + "\"\n}");
  EXPECT_EQ(ModeOf(Folder()), 0700u);
  EXPECT_EQ(ModeOf(File()), 0600u);
  EXPECT_EQ(FilesInFolder(), 1u);  // the temporary file was renamed

  // A second load finds it and writes nothing.
  const auto written = std::filesystem::last_write_time(File());
  const std::string text = ReadText(File());
  EXPECT_EQ(SyncSettings::Load().InstallId, first.InstallId);
  EXPECT_EQ(ReadText(File()), text);
  EXPECT_EQ(std::filesystem::last_write_time(File()), written);
}

TEST_F(SyncSettingsTest, BlankOrDamagedFilesGetANewIdentifier) {
  const struct {
    const char* name;
    std::string text;
    const char* labels;  // what the file holds afterwards
  } rows[] = {
      {"blank identifier", R"({"InstallId": "   ", "Labels": "kept"})", "kept"},
      {"literal null", "null", ""},
      {"malformed", R"({"InstallId": "abc", "Labels": "lost",)", ""},
      {"wrong kind", R"({"InstallId": "abc", "Labels": "lost", "LocationId": "7"})", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    WriteFile(row.text);
    const SyncSettings s = SyncSettings::Load();
    EXPECT_TRUE(kInstallId.match(s.InstallId).hasMatch());
    EXPECT_EQ(SyncSettings::ReadFile().InstallId, s.InstallId);
    EXPECT_EQ(SyncSettings::ReadFile().Labels.toStdString(), row.labels);
  }
}

TEST_F(SyncSettingsTest, AddressComesFromOptionThenEnvironmentThenBuiltIn) {
  WriteFile(R"({"BaseUrl": "https://stored.test", "InstallId": "0123456789abcdef0123456789abcdef"})");
  const struct {
    const char* name;
    const char* environment;                // nullptr: unset
    std::optional<QString> option;
    const char* url;
    const char* source;
  } rows[] = {
      {"built-in, stored address ignored", nullptr, std::nullopt, "https://corvane.app", "default"},
      {"environment trimmed", "  https://env.test/ \t", std::nullopt, "https://env.test/", "CORVANE_BASE_URL"},
      {"blank environment ignored", "   ", std::nullopt, "https://corvane.app", "default"},
      {"option wins", "https://env.test", QString(" https://opt.test "), "https://opt.test", "--server"},
      {"blank option ignored", "https://env.test", QString("  "), "https://env.test", "CORVANE_BASE_URL"},
      {"empty option ignored", nullptr, QString(""), "https://corvane.app", "default"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    row.environment ? qputenv("CORVANE_BASE_URL", row.environment) : qunsetenv("CORVANE_BASE_URL");
    SyncSettings::SetServerOverride(row.option);
    const SyncSettings s = SyncSettings::Load();
    EXPECT_EQ(s.BaseUrl.toStdString(), row.url);
    EXPECT_EQ(s.ServerSource.toStdString(), row.source);
  }
  // Nothing of the resolution reaches the file.
  EXPECT_EQ(SyncSettings::ReadFile().BaseUrl, "https://stored.test");
}

TEST_F(SyncSettingsTest, UpdateKeepsWhatItDoesNotChange) {
  WriteFile(R"({"BaseUrl": "https://stored.test", "ServerSource": "--server", "LocationId": 9007199254740993,)"
            R"( "EquipmentId": -4, "Folder": "/data", "InstallId": "0123456789abcdef0123456789abcdef", "Extra": 1})");
  SyncSettings::Update([](SyncSettings& s) { s.Labels = QString::fromUtf8("narrowband, <M31> & \xC3\xA9"); });
  const SyncSettings s = SyncSettings::ReadFile();
  EXPECT_EQ(s.BaseUrl, "https://stored.test");
  EXPECT_EQ(s.ServerSource, "default");
  EXPECT_EQ(s.LocationId, 9007199254740993LL);
  EXPECT_EQ(s.EquipmentId, -4);
  EXPECT_EQ(s.Folder, "/data");
  EXPECT_EQ(s.InstallId, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(s.Labels, QString::fromUtf8("narrowband, <M31> & \xC3\xA9"));
  const std::string text = ReadText(File());
  EXPECT_EQ(text.find("ServerSource"), std::string::npos);
  EXPECT_NE(text.find(R"("Labels": "narrowband, \u003CM31\u003E \u0026 \u00E9")"), std::string::npos) << text;
}

TEST_F(SyncSettingsTest, FailedUpdatesLeaveTheFileAsItWas) {
  WriteFile(R"({"Labels": "before"})");
  const std::string before = ReadText(File());
  SyncSettings::Update([](SyncSettings& s) {
    s.Labels = "half";
    throw std::runtime_error("change failed");
  });
  EXPECT_EQ(ReadText(File()), before);

  // The temporary file cannot be made (a folder stands in its place, which
  // stops root as well): the old content stays whole.
  const auto temp = Folder() / ("sync.json." + std::to_string(::getpid()) + ".tmp");
  std::filesystem::create_directory(temp);
  SyncSettings::Update([](SyncSettings& s) { s.Labels = "after"; });
  EXPECT_EQ(ReadText(File()), before);
  std::filesystem::remove(temp);
  SyncSettings::Update([](SyncSettings& s) { s.Labels = "after"; });
  EXPECT_EQ(SyncSettings::ReadFile().Labels, "after");
}

TEST_F(SyncSettingsTest, ConcurrentUpdatesLoseNoChange) {
  constexpr int kThreads = 8;
  constexpr int kEach = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < kEach; ++i)
        SyncSettings::Update([](SyncSettings& s) { s.Labels += QLatin1Char('x'); });
    });
  }
  // Readers outside the lock always see a whole file.
  std::thread reader([&] {
    for (int i = 0; i < 200; ++i) {
      if (!std::filesystem::exists(File())) continue;
      const std::string text = ReadText(File());
      EXPECT_EQ(text.back(), '}');
    }
  });
  for (auto& thread : threads) thread.join();
  reader.join();
  EXPECT_EQ(SyncSettings::ReadFile().Labels, QString(kThreads * kEach, 'x'));
}

TEST_F(SyncSettingsTest, ConcurrentFirstLoadsAgreeOnOneIdentifier) {
  std::vector<QString> ids(6);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < ids.size(); ++i) threads.emplace_back([&ids, i] { ids[i] = SyncSettings::Load().InstallId; });
  for (auto& thread : threads) thread.join();
  for (const QString& id : ids) EXPECT_EQ(id, SyncSettings::ReadFile().InstallId);
}
