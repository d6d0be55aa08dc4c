#include <gtest/gtest.h>

#include <QDir>

#include <filesystem>
#include <unistd.h>

#include "storage/AppSettings.h"
#include "storage/StorageTestSupport.h"
#include "storage/SyncPaths.h"

using namespace Brannic::App;
using namespace Corvane::Test;
using Brannic::App::Sync::SyncPaths;

namespace {

const char* const kDefaultsText =
    "{\n"
    "  \"Width\": 1280,\n"
    "  \"Height\": 800,\n"
    "  \"X\": null,\n"
    "  \"Y\": null,\n"
    "  \"Maximized\": false,\n"
    "  \"UiScale\": 1,\n"
    "  \"UiScalePicked\": false,\n"
    "  \"ShowWelcome\": true,\n"
    "  \"ShowGettingStarted\": true,\n"
    "  \"ScanSubfolders\": true,\n"
    "  \"MeasureStars\": true,\n"
    "  \"KeepScans\": true,\n"
    "  \"AskForSessionFiles\": true,\n"
    "  \"NinaSessionFolders\": [],\n"
    "  \"RecentFolders\": [],\n"
    "  \"MultiFolderRoot\": null,\n"
    "  \"RejectedSubfolder\": \"rejected\",\n"
    "  \"TargetOverrides\": {},\n"
    "  \"GearEquipment\": {}\n"
    "}";

class SettingsTest : public testing::Test {
 protected:
  std::filesystem::path Folder() const { return m_folders.Config() / "Corvane"; }
  std::filesystem::path File() const { return Folder() / "uploader.json"; }
  void WriteFile(const std::string& text) {
    std::filesystem::create_directories(Folder());
    WriteText(File(), text);
  }

  UserFolders m_folders;
};

}  // namespace

TEST_F(SettingsTest, FoldersFollowThePlatformAndAreNotCreated) {
  EXPECT_EQ(SyncPaths::Directory().toStdString(), (m_folders.Config() / "Corvane").string());
  EXPECT_EQ(SyncPaths::LocalDirectory().toStdString(), (m_folders.Data() / "Corvane").string());
  // The platform folders are made (owner-only); ours are left to the writers.
  EXPECT_EQ(ModeOf(m_folders.Config()), 0700u);
  EXPECT_FALSE(std::filesystem::exists(m_folders.Config() / "Corvane"));
  EXPECT_FALSE(std::filesystem::exists(m_folders.Data() / "Corvane"));
}

TEST_F(SettingsTest, MissingFileGivesDefaultsAndWritesNothing) {
  const AppSettings s = AppSettings::Load();
  EXPECT_EQ(s, AppSettings{});
  EXPECT_EQ(s.Width, 1280.0);
  EXPECT_FALSE(s.X.has_value());
  EXPECT_EQ(s.RejectedSubfolder, "rejected");
  EXPECT_TRUE(s.ShowWelcome && s.ScanSubfolders && s.MeasureStars && s.KeepScans && s.AskForSessionFiles);
  EXPECT_FALSE(std::filesystem::exists(Folder()));
}

TEST_F(SettingsTest, SavesEveryMemberInOrderPrivately) {
  AppSettings{}.Save();
  EXPECT_EQ(ReadText(File()), kDefaultsText);
  EXPECT_EQ(ModeOf(Folder()), 0700u);
  EXPECT_EQ(ModeOf(File()), 0600u);
  // Nothing but the file is left in the folder (the temporary file was renamed).
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder()), {}), 1);
  EXPECT_EQ(AppSettings::Load(), AppSettings{});
}

TEST_F(SettingsTest, LoadsWhatTheFileSaysAndDefaultsTheRest) {
  struct Row {
    const char* name;
    std::string text;
    double width;
    double scale;
    bool picked;
  } rows[] = {
      {"only width", R"({"Width": 1600})", 1600, 1.0, false},
      {"other scale counts as picked", R"({"UiScale": 1.25, "UiScalePicked": false})", 1280, 1.25, true},
      {"picked 100 % stays picked", R"({"UiScale": 1, "UiScalePicked": true})", 1280, 1.0, true},
      {"unknown member", R"({"Width": 1000, "Zoom": {"a": [1]}})", 1000, 1.0, false},
      {"width as text", R"({"Width": "1600", "UiScale": 1.5})", 1280, 1.0, false},
      {"width null", R"({"Width": null, "UiScale": 1.5})", 1280, 1.0, false},
      {"named literal", R"({"Width": "NaN"})", 1280, 1.0, false},
      {"malformed", R"({"Width": 1600,)", 1280, 1.0, false},
      {"empty file", "", 1280, 1.0, false},
      {"literal null", "null", 1280, 1.0, false},
      {"byte-order mark", "\xEF\xBB\xBF{\"Width\": 900}", 900, 1.0, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    WriteFile(row.text);
    const AppSettings s = AppSettings::Load();
    EXPECT_EQ(s.Width, row.width);
    EXPECT_EQ(s.UiScale, row.scale);
    EXPECT_EQ(s.UiScalePicked, row.picked);
    EXPECT_EQ(ReadText(File()), row.text);  // a broken file is left as it is
  }
}

TEST_F(SettingsTest, EveryValueRoundTrips) {
  AppSettings s;
  s.X = -12.5;
  s.Maximized = true;
  s.UiScale = 1.25;
  s.UiScalePicked = true;
  s.NinaSessionFolders = {"/data/nina"};
  RecentFolder recent;
  recent.Path = QString::fromUtf8("/data/Orl\xC3\xA9" "ans; /data/b");
  recent.Subfolders = true;
  recent.Scanned = LocalDateTime::Now();
  recent.Frames = 42;
  s.RecentFolders = {recent};
  s.MultiFolderRoot = "/data";
  s.TargetOverrides = {{"M 31", "M31"}, {"m 31", "Andromeda"}};
  s.GearEquipment = {{"RC8|ASI2600", 9007199254740993LL}};
  s.Save();

  const std::string text = ReadText(File());
  EXPECT_NE(text.find("Orl\\u00E9ans"), std::string::npos);
  EXPECT_NE(text.find("\"Y\": null"), std::string::npos);
  EXPECT_EQ(AppSettings::Load(), s);
}

TEST_F(SettingsTest, FailedSaveKeepsTheOldFile) {
  AppSettings{}.Save();
  // A folder in the temporary file's place makes the write fail.
  const auto blocker = Folder() / ("uploader.json." + std::to_string(::getpid()) + ".tmp");
  std::filesystem::create_directory(blocker);
  AppSettings changed;
  changed.Width = 640;
  changed.Save();
  EXPECT_EQ(ReadText(File()), kDefaultsText);
  EXPECT_EQ(AppSettings::Load().Width, 1280.0);
}

TEST(AutoUiScaleTest, AlwaysOneHundredPercent) {
  EXPECT_EQ(AutoUiScale::Pick(nullptr, {1.0, 1.25, 1.5}, 2.0), 1.0);
  EXPECT_EQ(AutoUiScale::Pick(nullptr, {}, 0.0), 1.0);
}
