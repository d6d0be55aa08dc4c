/*
 * Checks where the settings live, how they are saved and how much survives when the file is not as
 * expected. Damage has two levels: a wrong value inside a valid JSON object costs that value alone
 * and the file stays, while a file that is no such object is renamed aside and defaults are used.
 * If the rename is impossible, saving is held back for the rest of the run so that the damaged
 * file is kept. Most tests save or write the text, load it, and then compare the settings as well
 * as the bytes left on disk.
 */
#include <gtest/gtest.h>

#include <QDir>

#include <filesystem>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "storage/AppSettings.h"
#include "storage/StorageTestSupport.h"
#include "storage/SyncPaths.h"

using namespace Brannic::App;
using namespace Corvane::Test;
using Brannic::App::Sync::SyncPaths;

namespace {

// Compared byte for byte: member order, two blanks of indent, null for unset values, whole doubles
// without a fraction, and no line break at the end. A new member or a changed default in
// AppSettings has to be entered here too.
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
  // Only names the folder. It does not exist until WriteFile or a save makes it, which the tests
  // for missing folders rely on.
  std::filesystem::path Folder() const { return m_folders.Config() / "Corvane"; }
  std::filesystem::path File() const { return Folder() / "uploader.json"; }
  void WriteFile(const std::string& text) {
    std::filesystem::create_directories(Folder());
    WriteText(File(), text);
  }

  // Made anew for each test, so no settings file or set-aside copy carries over to the next one.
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
  // The defaults are also spelled out, because comparing with AppSettings{} would not notice that
  // a default had changed.
  EXPECT_EQ(s.Width, 1280.0);
  EXPECT_FALSE(s.X.has_value());
  EXPECT_EQ(s.RejectedSubfolder, "rejected");
  EXPECT_TRUE(s.ShowWelcome && s.ScanSubfolders && s.MeasureStars && s.KeepScans && s.AskForSessionFiles);
  // Loading must not even create the folder.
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
  // Each row gives the file's text and the three values expected from it. A scale other than 1
  // counts as picked even when the file says false, while a scale of 1 needs the flag. The literal
  // null is valid JSON, so it gives defaults without being set aside, unlike an empty file.
  struct Row {
    const char* name;
    std::string text;
    double width;
    double scale;
    bool picked;
    bool damaged = false;  // set aside rather than left in place
  } rows[] = {
      {"only width", R"({"Width": 1600})", 1600, 1.0, false},
      {"other scale counts as picked", R"({"UiScale": 1.25, "UiScalePicked": false})", 1280, 1.25, true},
      {"picked 100 % stays picked", R"({"UiScale": 1, "UiScalePicked": true})", 1280, 1.0, true},
      {"unknown member", R"({"Width": 1000, "Zoom": {"a": [1]}})", 1000, 1.0, false},
      // A value of the wrong kind costs only its own member.
      {"width as text", R"({"Width": "1600", "UiScale": 1.5})", 1280, 1.5, true},
      {"width null", R"({"Width": null, "UiScale": 1.5})", 1280, 1.5, true},
      {"named literal", R"({"Width": "NaN"})", 1280, 1.0, false},
      {"malformed", R"({"Width": 1600,)", 1280, 1.0, false, true},
      {"empty file", "", 1280, 1.0, false, true},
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
    if (row.damaged) {
      EXPECT_FALSE(std::filesystem::exists(File()));
      EXPECT_EQ(ReadText(Folder() / "uploader.json.damaged"), row.text);
      // Removed so that the next damaged row gets the plain name again and not a numbered one.
      std::filesystem::remove(Folder() / "uploader.json.damaged");
    } else {
      EXPECT_EQ(ReadText(File()), row.text);  // loading writes nothing
    }
  }
}

// Settings with every member away from its default.
AppSettings Full() {
  // The damage tests rely on every value here differing from its default: if a lost value equalled
  // the default, the loss could not be seen.
  AppSettings s;
  s.Width = 1600;
  s.Height = 900;
  s.X = 10;
  s.Y = -20.5;
  s.Maximized = true;
  s.UiScale = 1.25;
  s.UiScalePicked = true;
  s.ShowWelcome = false;
  s.ShowGettingStarted = false;
  s.ScanSubfolders = false;
  s.MeasureStars = false;
  s.KeepScans = false;
  s.AskForSessionFiles = false;
  s.NinaSessionFolders = {"/data/nina", "/data/nina2"};
  // Gives the paths night0 and night1 with 40 and 41 frames; later tests find these entries by
  // position and by their text.
  for (int i = 0; i < 2; ++i) {
    RecentFolder recent;
    recent.Path = QStringLiteral("/data/night%1").arg(i);
    recent.Subfolders = true;
    recent.Scanned = LocalDateTime::Now();
    recent.Frames = 40 + i;
    s.RecentFolders.append(recent);
  }
  s.MultiFolderRoot = "/data";
  s.RejectedSubfolder = "bad";
  s.TargetOverrides = {{"M 31", "M31"}, {"NGC 7000", "North America"}};
  // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold. Read through a
  // double it would come back as 9007199254740992 and the comparison would fail.
  s.GearEquipment = {{"rigA", 9007199254740993LL}, {"rigB", 4}};
  return s;
}

TEST_F(SettingsTest, AValueThatDoesNotFitCostsOnlyItself) {
  using nlohmann::ordered_json;
  // Built once and copied for each row. A second call of Full() would take a new current time, and
  // the recent folders would no longer be equal.
  const AppSettings full = Full();
  full.Save();
  // The ordered form keeps the members as they stand in the file, so an edited text still has the
  // layout of a saved one.
  const ordered_json saved = ordered_json::parse(ReadText(File()));
  struct Row {
    const char* name;
    // Each row is a pair: damage edits the parsed file, and expect makes the same loss in the
    // settings. An empty expect means that the bad entry is dropped and all the saved ones stay,
    // as with a number put into a list of texts.
    std::function<void(ordered_json&)> damage;
    std::function<void(AppSettings&)> expect;  // applied to Full()
  } rows[] = {
      {"double as text", [](auto& j) { j["Width"] = "big"; }, [](auto& s) { s.Width = 1280; }},
      {"double null", [](auto& j) { j["Height"] = nullptr; }, [](auto& s) { s.Height = 800; }},
      {"double as list", [](auto& j) { j["UiScale"] = ordered_json::array({1.25}); },
       [](auto& s) { s.UiScale = 1.0; }},  // UiScalePicked stays as the file says
      {"optional double as text", [](auto& j) { j["X"] = "left"; }, [](auto& s) { s.X.reset(); }},
      {"bool as number", [](auto& j) { j["Maximized"] = 1; }, [](auto& s) { s.Maximized = false; }},
      {"bool as text", [](auto& j) { j["ShowWelcome"] = "no"; }, [](auto& s) { s.ShowWelcome = true; }},
      {"bool null", [](auto& j) { j["KeepScans"] = nullptr; }, [](auto& s) { s.KeepScans = true; }},
      {"text list as text", [](auto& j) { j["NinaSessionFolders"] = "/data/nina"; },
       [](auto& s) { s.NinaSessionFolders.clear(); }},
      {"text list with a number",
       [](auto& j) { j["NinaSessionFolders"].insert(j["NinaSessionFolders"].begin() + 1, 5); }, [](auto&) {}},
      {"folder list as object", [](auto& j) { j["RecentFolders"] = ordered_json::object(); },
       [](auto& s) { s.RecentFolders.clear(); }},
      {"folder list with a text", [](auto& j) { j["RecentFolders"][0] = "/data/night0"; },
       [](auto& s) { s.RecentFolders.removeFirst(); }},
      {"folder without a readable path", [](auto& j) { j["RecentFolders"][1]["Path"] = 7; },
       [](auto& s) { s.RecentFolders.removeLast(); }},
      {"folder path null", [](auto& j) { j["RecentFolders"][0]["Path"] = nullptr; },
       [](auto& s) { s.RecentFolders.removeFirst(); }},
      {"folder path missing", [](auto& j) { j["RecentFolders"][1].erase("Path"); },
       [](auto& s) { s.RecentFolders.removeLast(); }},
      {"folder path empty", [](auto& j) { j["RecentFolders"][0]["Path"] = ""; },
       [](auto& s) { s.RecentFolders.removeFirst(); }},
      {"folder count as text", [](auto& j) { j["RecentFolders"][0]["Frames"] = "many"; },
       [](auto& s) { s.RecentFolders[0].Frames = 0; }},
      {"folder count beyond 32 bits", [](auto& j) { j["RecentFolders"][1]["Frames"] = 4294967296LL; },
       [](auto& s) { s.RecentFolders[1].Frames = 0; }},
      {"folder date unreadable", [](auto& j) { j["RecentFolders"][0]["Scanned"] = "yesterday"; },
       [](auto& s) { s.RecentFolders[0].Scanned = LocalDateTime{}; }},
      {"folder flag as text", [](auto& j) { j["RecentFolders"][1]["Subfolders"] = "yes"; },
       [](auto& s) { s.RecentFolders[1].Subfolders = false; }},
      {"optional text as number", [](auto& j) { j["MultiFolderRoot"] = 5; },
       [](auto& s) { s.MultiFolderRoot.reset(); }},
      {"text as list", [](auto& j) { j["RejectedSubfolder"] = ordered_json::array({"x"}); },
       [](auto& s) { s.RejectedSubfolder = "rejected"; }},
      {"text map as list", [](auto& j) { j["TargetOverrides"] = ordered_json::array(); },
       [](auto& s) { s.TargetOverrides.clear(); }},
      {"text map with a number", [](auto& j) { j["TargetOverrides"]["M 42"] = 42; }, [](auto&) {}},
      {"number map with text and fraction",
       [](auto& j) {
         // A text and a fraction are both dropped from the map. rigC was never in the settings, so
         // only rigA has to be removed from the expected ones, and rigB stays.
         j["GearEquipment"]["rigA"] = "12";
         j["GearEquipment"]["rigC"] = 3.5;
       },
       [](auto& s) { s.GearEquipment.remove("rigA"); }},
      {"several at once",
       [](auto& j) {
         // Three bad members in one file: each falls back alone and the others keep their saved
         // values.
         j["Width"] = "big";
         j["Maximized"] = nullptr;
         j["GearEquipment"] = "none";
       },
       [](auto& s) {
         s.Width = 1280;
         s.Maximized = false;
         s.GearEquipment.clear();
       }},
      {"missing members",
       [](auto& j) {
         // A member that is missing gets its default, just like one of the wrong kind.
         j.erase("Height");
         j.erase("TargetOverrides");
       },
       [](auto& s) {
         s.Height = 800;
         s.TargetOverrides.clear();
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh copy, so the damage of one row does not reach the next.
    ordered_json damaged = saved;
    row.damage(damaged);
    const std::string text = damaged.dump(2);
    WriteFile(text);
    AppSettings expected = full;
    row.expect(expected);
    EXPECT_EQ(AppSettings::Load(), expected);
    EXPECT_EQ(ReadText(File()), text);  // loading writes nothing
    // The text is still a JSON object, so however many values are wrong the file stays where it
    // is.
    EXPECT_FALSE(std::filesystem::exists(Folder() / "uploader.json.damaged"));
  }
}

TEST_F(SettingsTest, AFileThatIsNoJsonObjectIsSetAsideBeforeItIsReplaced) {
  Full().Save();
  // The cut and padded rows are made from a real saved file, so they resemble a write that broke
  // off halfway.
  const std::string full = ReadText(File());
  // Texts with NUL bytes are built with an explicit length, since a plain literal would end at the
  // first NUL. The row that swaps a quote for a NUL leaves the rest of the file as it was.
  const struct {
    const char* name;
    std::string bytes;
  } rows[] = {
      {"cut short", full.substr(0, full.size() / 2)},
      {"cut inside a text", full.substr(0, full.find("night1") + 3)},
      {"NUL bytes after the end", full + std::string(64, '\0')},
      {"only NUL bytes", std::string(4096, '\0')},
      {"NUL byte inside", std::string(full).replace(full.find("\"bad\""), 1, 1, '\0')},
      {"empty", ""},
      {"blank", " \n"},
      {"a list where the object belongs", "[" + full + "]"},
      {"a number", "1600"},
      {"not JSON", "Width=1600\nHeight=900\n"},
      {"trailing comma", full.substr(0, full.rfind('}')) + ",}"},
      {"UTF-16 cut short", std::string("\xFF\xFE{\0\"\0W\0", 8)},
  };
  const auto copy = Folder() / "uploader.json.damaged";
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    WriteFile(row.bytes);
    // Nothing is rescued from such a file: the half that was kept still says Width 1600, yet the
    // default width is expected.
    EXPECT_EQ(AppSettings::Load(), AppSettings{});
    ASSERT_TRUE(std::filesystem::exists(copy));
    EXPECT_EQ(ReadText(copy), row.bytes);
    EXPECT_EQ(ModeOf(copy), 0600u);
    EXPECT_FALSE(std::filesystem::exists(File()));  // renamed, not copied

    // The save that follows replaces the file; the copy stays.
    AppSettings{}.Save();
    // Once the file has been moved aside its name is free, so this save goes through. It is held
    // back only when the rename failed.
    EXPECT_EQ(ReadText(File()), kDefaultsText);
    EXPECT_EQ(ReadText(copy), row.bytes);
    // With the copy gone, the load below can show that a sound file produces none.
    std::filesystem::remove(copy);
    EXPECT_EQ(AppSettings::Load(), AppSettings{});
    EXPECT_FALSE(std::filesystem::exists(copy));  // a sound file is not copied
  }
  // Nothing else is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder()), {}), 1);
}

TEST_F(SettingsTest, EveryValueRoundTrips) {
  AppSettings s;
  s.X = -12.5;
  s.Maximized = true;
  s.UiScale = 1.25;
  s.UiScalePicked = true;
  s.NinaSessionFolders = {"/data/nina"};
  RecentFolder recent;
  // The literal is split because a hex escape takes every hex digit that follows: the "a" of "ans"
  // would otherwise be read as part of \xA9.
  recent.Path = QString::fromUtf8("/data/Orl\xC3\xA9" "ans; /data/b");
  recent.Subfolders = true;
  recent.Scanned = LocalDateTime::Now();
  recent.Frames = 42;
  s.RecentFolders = {recent};
  s.MultiFolderRoot = "/data";
  // The two keys differ only in case and must both survive.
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
  // The temporary name holds the process id, so the folder has to carry the id of this very
  // process to be in the way.
  std::filesystem::create_directory(blocker);
  AppSettings changed;
  changed.Width = 640;
  // The failed save must not throw, and since the real file is replaced only by renaming a
  // finished temporary one, the old text is still whole.
  changed.Save();
  EXPECT_EQ(ReadText(File()), kDefaultsText);
  EXPECT_EQ(AppSettings::Load().Width, 1280.0);
}

// The offered scales and the last argument make no difference: 2.0 gives 1.0, and so does an empty
// list with 0.0.
TEST(AutoUiScaleTest, AlwaysOneHundredPercent) {
  EXPECT_EQ(AutoUiScale::Pick(nullptr, {1.0, 1.25, 1.5}, 2.0), 1.0);
  EXPECT_EQ(AutoUiScale::Pick(nullptr, {}, 0.0), 1.0);
}

// What stands at "uploader.json" when the program starts.
enum class Damage { Text, Fifo, LinkToZero };

// The pipe and the link stand for files that cannot simply be read to the end: opening a pipe for
// reading waits for a writer, and /dev/zero never ends. The ASSERT leaves this helper only, not
// the test that calls it.
void PlaceDamage(const std::filesystem::path& file, Damage damage, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  switch (damage) {
    case Damage::Text: WriteText(file, text); break;
    case Damage::Fifo: ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); break;
    case Damage::LinkToZero: std::filesystem::create_symlink("/dev/zero", file); break;
  }
}

TEST(SettingsSetAsideTest, ADamagedFileIsRenamedAsideAndNeverWrittenOverWhenItCannotBe) {
  using std::filesystem::path;
  const std::string damagedText = "{\"Width\": 1600,";
  // Each row prepares the folder, places one kind of damage and names the copy it should end as.
  // The first free name is taken: the plain one, then -2, -3 and so on up to -99. A folder
  // occupies a name just as a file does.
  struct Row {
    const char* name;
    Damage damage;
    // Made in the settings folder before the program starts.
    std::function<void(const path& folder)> before;
    // Where the damaged file ends: the copy's name, or "" when it stays.
    std::string copy;
  } rows[] = {
      {"first damage", Damage::Text, [](const path&) {}, "uploader.json.damaged"},
      {"a second damage keeps the first copy", Damage::Text,
       [](const path& folder) { WriteText(folder / "uploader.json.damaged", "the first copy"); },
       "uploader.json.damaged-2"},
      {"a third keeps both", Damage::Text,
       [](const path& folder) {
         WriteText(folder / "uploader.json.damaged", "the first copy");
         WriteText(folder / "uploader.json.damaged-2", "the second copy");
       },
       "uploader.json.damaged-3"},
      {"a folder in the way", Damage::Text,
       [](const path& folder) { std::filesystem::create_directories(folder / "uploader.json.damaged" / "x"); },
       "uploader.json.damaged-2"},
      // A rename needs no space; what can stop it is every name being taken
      // (or a folder without rights, which binds only ordinary users).
      {"every copy's name taken", Damage::Text,
       [](const path& folder) {
         std::filesystem::create_directories(folder / "uploader.json.damaged");
         // Together with the plain name this takes all 99 names, so the rename has nowhere to go.
         for (int n = 2; n <= 99; ++n)
           std::filesystem::create_directories(folder / ("uploader.json.damaged-" + std::to_string(n)));
       },
       ""},
      {"a pipe", Damage::Fifo, [](const path&) {}, "uploader.json.damaged"},
      {"a link to an endless device", Damage::LinkToZero, [](const path&) {}, "uploader.json.damaged"},
      {"a pipe that cannot be set aside", Damage::Fifo,
       [](const path& folder) {
         std::filesystem::create_directories(folder / "uploader.json.damaged");
         for (int n = 2; n <= 99; ++n)
           std::filesystem::create_directories(folder / ("uploader.json.damaged-" + std::to_string(n)));
       },
       ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    UserFolders folders;  // a fresh settings folder for each case
    const path folder = folders.Config() / "Corvane";
    const path file = folder / "uploader.json";
    std::filesystem::create_directories(folder);
    // The names are taken before the damaged file is placed, and both happen before the first
    // load, as they would before a program start.
    row.before(folder);
    PlaceDamage(file, row.damage, damagedText);

    std::optional<AppSettings> loaded;
    // A load that opened the pipe or read the device in the ordinary way would never return; the
    // limit turns such a hang into a failure.
    ASSERT_TRUE(FinishesWithin(std::chrono::seconds(10), [&] { loaded = AppSettings::Load(); }));
    EXPECT_EQ(*loaded, AppSettings{});
    AppSettings changed;
    changed.Width = 900;
    // Saving is timed too, since it meets the pipe again when that could not be set aside.
    ASSERT_TRUE(FinishesWithin(std::chrono::seconds(10), [&] { changed.Save(); }));

    if (row.copy.empty()) {
      // Held: the damaged file stays as it is, nothing writes over it.
      EXPECT_FALSE(std::filesystem::exists(folder / "uploader.json.damaged-100"));
      // The text is compared only for the plain file; reading the pipe here would block the test
      // itself.
      if (row.damage == Damage::Text) {
        EXPECT_EQ(ReadText(file), damagedText);
      } else {
        EXPECT_TRUE(std::filesystem::is_fifo(file));
      }
      // The folder in the way must not have been replaced or removed to free its name.
      EXPECT_TRUE(std::filesystem::is_directory(folder / "uploader.json.damaged"));
      // Nor later in the run, and a load in the same run reads nothing.
      changed.Save();
      EXPECT_EQ(AppSettings::Load(), AppSettings{});
      if (row.damage == Damage::Text) EXPECT_EQ(ReadText(file), damagedText);
      continue;
    }
    const path copy = folder / row.copy;
    // The pipe and the link are examined with symlink_status, which does not follow links: the
    // link itself was renamed, and what it points to is left alone.
    switch (row.damage) {
      case Damage::Text:
        EXPECT_EQ(ReadText(copy), damagedText);
        EXPECT_EQ(ModeOf(copy), 0600u);
        break;
      case Damage::Fifo: EXPECT_TRUE(std::filesystem::is_fifo(std::filesystem::symlink_status(copy))); break;
      case Damage::LinkToZero: EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(copy))); break;
    }
    // Earlier copies are untouched.
    if (std::filesystem::is_regular_file(folder / "uploader.json.damaged") && row.copy != "uploader.json.damaged")
      EXPECT_EQ(ReadText(folder / "uploader.json.damaged"), "the first copy");
    if (row.copy == "uploader.json.damaged-3")
      EXPECT_EQ(ReadText(folder / "uploader.json.damaged-2"), "the second copy");
    // The save then wrote a sound file in its place.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file)));
    // The 900 of the save shows that it went through after the rename, where the held cases above
    // keep the damaged file.
    EXPECT_EQ(AppSettings::Load().Width, 900);
  }
}

TEST(SettingsSetAsideTest, AFolderWithoutRightsHoldsTheDamagedFile) {
  // For root the rename would succeed in spite of the mode, and the case could not arise.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  UserFolders folders;
  const auto folder = folders.Config() / "Corvane";
  const auto file = folder / "uploader.json";
  std::filesystem::create_directories(folder);
  WriteText(file, "not JSON");
  // Read and execute still let the file be found and opened, but renaming an entry needs write
  // permission on its folder.
  std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  EXPECT_EQ(AppSettings::Load(), AppSettings{});
  // With the rights back, only the hold remembered from the failed rename can stop the save below.
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  // Writable again, the folder still gets no save over the file in this run.
  AppSettings{}.Save();
  EXPECT_EQ(ReadText(file), "not JSON");
  EXPECT_FALSE(std::filesystem::exists(folder / "uploader.json.damaged"));
}

TEST_F(SettingsTest, ABytePastUtf8CostsOnlyTheValueHoldingIt) {
  const AppSettings full = Full();
  full.Save();
  // The bytes are edited in the text and not through the JSON library, which throws when asked to
  // write a string that is not valid UTF-8.
  const std::string saved = ReadText(File());
  // A Latin-1 "é" (0xE9), as an editor in that encoding writes it.
  struct Row {
    const char* name;
    // The search texts include their quotes, so "/data" does not match the start of "/data/nina".
    std::string from, to;
    std::function<void(AppSettings&)> expect;  // applied to Full()
  } rows[] = {
      {"a map value", "\"North America\"", "\"North Am\xE9rica\"",
       [](auto& s) { s.TargetOverrides.remove("NGC 7000"); }},
      {"a map key", "\"M 31\"", "\"M\xE9 31\"", [](auto& s) { s.TargetOverrides.remove("M 31"); }},
      {"a list element", "\"/data/nina2\"", "\"/data/nin\xE9\"",
       [](auto& s) { s.NinaSessionFolders.removeLast(); }},
      {"a folder set's path", "\"/data/night1\"", "\"/data/n\xE9ght1\"",
       [](auto& s) { s.RecentFolders.removeLast(); }},
      {"a text", "\"bad\"", "\"b\xE9\"", [](auto& s) { s.RejectedSubfolder = "rejected"; }},
      {"an optional text, after an escaped quote", "\"/data\"", "\"\\\"\xE9\\\\\"",
       [](auto& s) { s.MultiFolderRoot.reset(); }},
      {"a cut sequence and a stray continuation", "\"bad\"", "\"\xC3\x80\xC3 \xBF\"",
       [](auto& s) { s.RejectedSubfolder = "rejected"; }},
      {"an unknown member's value", "\"Width\"", "\"Zoom\": \"\xE9\", \"Width\"", [](auto&) {}},
      {"valid UTF-8 is a text like any other", "\"bad\"", "\"b\xC3\xA9\"",
       [](auto& s) { s.RejectedSubfolder = QString::fromUtf8("b\xC3\xA9"); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string text = saved;
    const auto at = text.find(row.from);
    // Without this check, a changed spelling in the saved file would leave the row with nothing
    // replaced.
    ASSERT_NE(at, std::string::npos);
    text.replace(at, row.from.size(), row.to);
    WriteFile(text);
    AppSettings expected = full;
    row.expect(expected);
    EXPECT_EQ(AppSettings::Load(), expected);
    // The bad byte is still on disk afterwards, as loading repairs nothing in the file.
    EXPECT_EQ(ReadText(File()), text);  // not damaged: left in place
    EXPECT_FALSE(std::filesystem::exists(Folder() / "uploader.json.damaged"));
  }
  // Outside a text such a byte leaves no JSON object: the file is damaged.
  std::string text = saved;
  // Put in front of the first member's name, the byte is in no text, so there is no single value
  // to give up.
  text.insert(text.find("\"Width\""), "\xE9");
  WriteFile(text);
  EXPECT_EQ(AppSettings::Load(), AppSettings{});
  // The copy keeps the file's bytes unchanged, the bad one included.
  EXPECT_EQ(ReadText(Folder() / "uploader.json.damaged"), text);
}
