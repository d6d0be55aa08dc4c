#include <gtest/gtest.h>

#include <QRegularExpression>

#include <filesystem>
#include <functional>
#include <sys/stat.h>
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
      // An identifier of the wrong kind is made anew; the rest stays.
      {"identifier of the wrong kind", R"({"InstallId": 5, "Labels": "kept", "LocationId": "7"})", "kept"},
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

TEST_F(SyncSettingsTest, AValueThatDoesNotFitCostsOnlyItself) {
  const std::string kId = "0123456789abcdef0123456789abcdef";
  const auto file = [&](const std::string& locationId, const std::string& equipmentId, const std::string& labels,
                        const std::string& folder, const std::string& installId, const std::string& baseUrl) {
    return "{\n  \"BaseUrl\": " + baseUrl + ",\n  \"LocationId\": " + locationId + ",\n  \"EquipmentId\": " +
           equipmentId + ",\n  \"Labels\": " + labels + ",\n  \"Folder\": " + folder + ",\n  \"InstallId\": " +
           installId + "\n}";
  };
  const std::string url = "\"https://stored.test\"", labels = "\"M31, Ha\"", folder = "\"/data\"",
                    id = "\"" + kId + "\"";
  SyncSettings full;
  full.BaseUrl = "https://stored.test";
  full.LocationId = 7;
  full.EquipmentId = 9;
  full.Labels = "M31, Ha";
  full.Folder = "/data";
  full.InstallId = QString::fromStdString(kId);
  const struct {
    const char* name;
    std::string text;
    std::function<void(SyncSettings&)> expect;  // applied to `full`
  } rows[] = {
      {"sound", file("7", "9", labels, folder, id, url), [](auto&) {}},
      {"id as text", file("\"7\"", "9", labels, folder, id, url), [](auto& s) { s.LocationId.reset(); }},
      {"id with a fraction", file("7", "9.5", labels, folder, id, url), [](auto& s) { s.EquipmentId.reset(); }},
      {"id beyond 64 bits", file("7", "18446744073709551616", labels, folder, id, url),
       [](auto& s) { s.EquipmentId.reset(); }},
      {"labels as number", file("7", "9", "5", folder, id, url), [](auto& s) { s.Labels.clear(); }},
      {"folder as object", file("7", "9", labels, "{}", id, url), [](auto& s) { s.Folder.clear(); }},
      {"address as bool", file("7", "9", labels, folder, id, "false"),
       [](auto& s) { s.BaseUrl = SyncSettings::kBetaBaseUrl; }},
      {"address as list", file("7", "9", labels, folder, id, "[\"https://stored.test\"]"),
       [](auto& s) { s.BaseUrl = SyncSettings::kBetaBaseUrl; }},
      {"every other member wrong", file("[]", "\"9\"", "{}", "1", id, "null"),
       [](auto& s) {
         s.LocationId.reset();
         s.EquipmentId.reset();
         s.Labels.clear();
         s.Folder.clear();
         s.BaseUrl.clear();  // a null text reads as the empty text
       }},
      {"identifier as number", file("7", "9", labels, folder, "12", url), [](auto& s) { s.InstallId.clear(); }},
      {"identifier as list", file("7", "9", labels, folder, "[" + id + "]", url), [](auto& s) { s.InstallId.clear(); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    WriteFile(row.text);
    SyncSettings expected = full;
    row.expect(expected);
    EXPECT_EQ(SyncSettings::ReadFile(), expected);

    const SyncSettings loaded = SyncSettings::Load();
    const SyncSettings stored = SyncSettings::ReadFile();
    if (expected.InstallId.isEmpty()) {
      // Only the identifier is made anew, and stored beside what was read.
      EXPECT_TRUE(kInstallId.match(loaded.InstallId).hasMatch());
      expected.InstallId = loaded.InstallId;
      EXPECT_EQ(stored, expected);
    } else {
      // A readable identifier is kept, and nothing is written.
      EXPECT_EQ(loaded.InstallId.toStdString(), kId);
      EXPECT_EQ(ReadText(File()), row.text);
    }
    EXPECT_EQ(loaded.Labels, expected.Labels);
    EXPECT_FALSE(std::filesystem::exists(Folder() / "sync.json.damaged"));

    // A change of the labels keeps whatever was read.
    SyncSettings::Update([](SyncSettings& s) { s.Labels = "changed"; });
    expected.Labels = "changed";
    EXPECT_EQ(SyncSettings::ReadFile(), expected);
  }
}

TEST_F(SyncSettingsTest, AFileThatIsNoJsonObjectIsCopiedAsideBeforeItIsReplaced) {
  const std::string sound = R"({"BaseUrl": "https://stored.test", "LocationId": 7, "Labels": "M31, Ha",)"
                            R"( "InstallId": "0123456789abcdef0123456789abcdef"})";
  const struct {
    const char* name;
    std::string bytes;
  } rows[] = {
      {"cut short", sound.substr(0, sound.size() - 10)},
      {"NUL bytes after the end", sound + std::string(16, '\0')},
      {"only NUL bytes", std::string(512, '\0')},
      {"empty", ""},
      {"a list where the object belongs", "[" + sound + "]"},
      {"a text", "\"0123456789abcdef0123456789abcdef\""},
      {"comment", "// settings\n" + sound},
  };
  const auto copy = Folder() / "sync.json.damaged";
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    WriteFile(row.bytes);
    const SyncSettings s = SyncSettings::Load();
    // The file could not be read: a new identifier replaces it, but only
    // after its bytes were copied aside.
    EXPECT_TRUE(kInstallId.match(s.InstallId).hasMatch());
    EXPECT_EQ(SyncSettings::ReadFile().InstallId, s.InstallId);
    EXPECT_EQ(SyncSettings::ReadFile().Labels, "");
    ASSERT_TRUE(std::filesystem::exists(copy));
    EXPECT_EQ(ReadText(copy), row.bytes);
    EXPECT_EQ(ModeOf(copy), 0600u);

    // The sound file that replaced it makes no new copy.
    std::filesystem::remove(copy);
    EXPECT_EQ(SyncSettings::Load().InstallId, s.InstallId);
    EXPECT_FALSE(std::filesystem::exists(copy));
  }
  EXPECT_EQ(FilesInFolder(), 1u);
}

// What stands at "sync.json": the cases of a damaged file that must not be
// lost, each in a settings folder of its own (a file held once stays held
// for the run).
TEST_F(SyncSettingsTest, ADamagedFileIsRenamedAsideAndNeverWrittenOverWhenItCannotBe) {
  using std::filesystem::path;
  enum class Kind { Text, Fifo, LinkToZero };
  const std::string damaged = R"({"Labels": "M31, Ha", "InstallId": "0123456789abcdef0123456789abcdef")";
  const auto takeEveryName = [](const path& folder) {
    for (int n = 1; n <= 99; ++n)
      std::filesystem::create_directories(folder /
                                          ("sync.json.damaged" + (n == 1 ? std::string() : "-" + std::to_string(n))));
  };
  const struct {
    const char* name;
    Kind kind;
    std::function<void(const path&)> before;
    std::string copy;  // "" when the file cannot be set aside
  } rows[] = {
      {"first damage", Kind::Text, [](const path&) {}, "sync.json.damaged"},
      {"a second damage keeps the first copy", Kind::Text,
       [](const path& folder) { WriteText(folder / "sync.json.damaged", "the first copy"); }, "sync.json.damaged-2"},
      {"a folder in the way", Kind::Text,
       [](const path& folder) { std::filesystem::create_directories(folder / "sync.json.damaged"); },
       "sync.json.damaged-2"},
      {"every copy's name taken", Kind::Text, takeEveryName, ""},
      {"a pipe", Kind::Fifo, [](const path&) {}, "sync.json.damaged"},
      {"a link to an endless device", Kind::LinkToZero, [](const path&) {}, "sync.json.damaged"},
      {"a pipe that cannot be set aside", Kind::Fifo, takeEveryName, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    UserFolders folders;
    const path folder = folders.Config() / "Corvane";
    const path file = folder / "sync.json";
    std::filesystem::create_directories(folder);
    row.before(folder);
    switch (row.kind) {
      case Kind::Text: WriteText(file, damaged); break;
      case Kind::Fifo: ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); break;
      case Kind::LinkToZero: std::filesystem::create_symlink("/dev/zero", file); break;
    }

    SyncSettings loaded;
    ASSERT_TRUE(FinishesWithin(std::chrono::seconds(10), [&] { loaded = SyncSettings::Load(); }));
    // A new identifier serves this run either way.
    EXPECT_TRUE(kInstallId.match(loaded.InstallId).hasMatch());
    ASSERT_TRUE(FinishesWithin(std::chrono::seconds(10),
                               [] { SyncSettings::Update([](SyncSettings& s) { s.Labels = "changed"; }); }));

    if (row.copy.empty()) {
      // Held: neither the identifier nor the update was written over it.
      if (row.kind == Kind::Text) {
        EXPECT_EQ(ReadText(file), damaged);
      } else {
        EXPECT_TRUE(std::filesystem::is_fifo(file));
      }
      EXPECT_EQ(SyncSettings::ReadFile(), SyncSettings{});
      continue;
    }
    const path copy = folder / row.copy;
    switch (row.kind) {
      case Kind::Text: EXPECT_EQ(ReadText(copy), damaged); break;
      case Kind::Fifo: EXPECT_TRUE(std::filesystem::is_fifo(std::filesystem::symlink_status(copy))); break;
      case Kind::LinkToZero: EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(copy))); break;
    }
    if (std::filesystem::is_regular_file(folder / "sync.json.damaged") && row.copy != "sync.json.damaged")
      EXPECT_EQ(ReadText(folder / "sync.json.damaged"), "the first copy");
    const SyncSettings stored = SyncSettings::ReadFile();
    EXPECT_EQ(stored.InstallId, loaded.InstallId);
    EXPECT_EQ(stored.Labels, "changed");
  }
}

TEST_F(SyncSettingsTest, ABytePastUtf8CostsOnlyTheValueHoldingIt) {
  // The labels typed in a Latin-1 editor: "Région" with 0xE9.
  WriteFile("{\"Labels\": \"R\xE9gion\", \"Folder\": \"/data\", \"InstallId\": "
            "\"0123456789abcdef0123456789abcdef\"}");
  const SyncSettings s = SyncSettings::Load();
  EXPECT_EQ(s.InstallId, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(s.Labels, "");
  EXPECT_EQ(SyncSettings::ReadFile().Folder, "/data");
  EXPECT_FALSE(std::filesystem::exists(Folder() / "sync.json.damaged"));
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
