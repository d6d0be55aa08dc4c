/*
 * Checks the texts a recent-folder entry shows: its age, short name, title, location, detail line
 * and tip. The age and the name are static functions and go through tables of inputs; the other
 * texts are read from an item built by one helper. Stamps are computed back from one fixed moment
 * that is also passed in as the present, so the expected texts do not depend on the clock of the
 * machine.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "storage/AppSettings.h"
#include "viewmodels/RecentFolderItem.h"

namespace Corvane::Test {
namespace {

using namespace std::chrono;
using Brannic::App::LocalDateTime;
using Brannic::App::RecentFolder;
using Brannic::App::ViewModels::RecentFolderItem;
using Brannic::Engine::Ticks;
using Brannic::Engine::UtcTime;

// 17 Mar 2025, 12:00 UTC; entries are stamped in a zone two hours ahead.
const UtcTime kNow = UtcTime(sys_days(2025y / March / 17) + hours(12));
constexpr minutes kOffset{120};

// Wall holds local time, so the offset is added after the elapsed time is taken off. One hour ago
// gives 12:00 - 1 h + 2 h = 13:00 on the wall, which is 11:00 UTC. A negative elapsed time gives a
// stamp in the future.
LocalDateTime Before(Ticks elapsed) {
  LocalDateTime time;
  time.Wall = kNow - elapsed + kOffset;
  time.Offset = kOffset;
  return time;
}

// The defaults suit tests that look at paths alone; the detail tests pass frames, subfolders and
// age themselves.
RecentFolderItem Item(const char* path, int frames = 0, bool subfolders = false, Ticks ago = hours(1)) {
  RecentFolder recent;
  recent.Path = QString::fromUtf8(path);
  recent.Frames = frames;
  recent.Subfolders = subfolders;
  recent.Scanned = Before(ago);
  return RecentFolderItem(recent, kNow);
}

// Ages follow elapsed time, not calendar days: 47 h 59 min before noon on 17 March is 15 March,
// yet still "yesterday". The 400 days reach 365 days back to 17 March 2024, then 35 more across 29
// February to 11 February.
TEST(RecentFolderItemTest, AgoTruncatesEachUnitAndTurnsToTheDateAtFourteenDays) {
  const struct {
    const char* name;
    Ticks elapsed;
    const char* expected;
  } rows[] = {
      {"future", -hours(3), "just now"},
      {"30 s", seconds(30), "just now"},
      {"59.99 s", milliseconds(59990), "just now"},
      {"1 min", minutes(1), "1 min ago"},
      {"59 min 59 s", minutes(59) + seconds(59), "59 min ago"},
      {"90 min", minutes(90), "1 h ago"},
      {"23 h 59 min", hours(23) + minutes(59), "23 h ago"},
      {"24 h", hours(24), "yesterday"},
      {"30 h", hours(30), "yesterday"},
      {"47 h 59 min", hours(47) + minutes(59), "yesterday"},
      {"2 days", hours(48), "2 days ago"},
      {"13 days 23 h", days(13) + hours(23), "13 days ago"},
      {"14 days", days(14), "3 Mar 2025"},
      {"400 days", days(400), "11 Feb 2024"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(RecentFolderItem::Ago(Before(row.elapsed), kNow).toStdString(), row.expected);
  }
}

// A last component of at most 8 characters gets its parent in front, unless the parent has the
// very same name or is the root. A trailing slash makes no difference.
TEST(RecentFolderItemTest, NameGivesShortNamesTheirParent) {
  const struct {
    const char* path;
    const char* expected;
  } rows[] = {
      {"/data/M31/Lights/", "M31 / Lights"},
      {"/data/M31/Lights", "M31 / Lights"},
      {"/data/M31/Lights_2025_09", "Lights_2025_09"},
      {"/data/M31/Lights_8", "M31 / Lights_8"},      // 8 characters
      {"/data/M31/Lights_09", "Lights_09"},          // 9 characters
      {"/data/Lights/Lights", "Lights"},
      {"/data/lights/Lights", "lights / Lights"},    // ordinal: case differs
      {"/Andromeda_2025", "Andromeda_2025"},
      {"/Lights", "Lights"},                         // the parent is the root
      {"/", "/"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(RecentFolderItem::Name(QString::fromUtf8(row.path)).toStdString(), row.expected);
  }
}

TEST(RecentFolderItemTest, TextsOfOneFolder) {
  const RecentFolderItem item = Item("/data/M31/Lights/", 1234, true, days(2));
  EXPECT_EQ(item.Title(), "M31 / Lights");
  EXPECT_EQ(item.Location(), "/data/M31");
  EXPECT_EQ(item.Detail().toStdString(), "1,234 frames · with subfolders · 2 days ago");
  // The tip keeps the path as it was stored, trailing slash included, while the title and location
  // above drop it.
  EXPECT_EQ(item.Tip(), "/data/M31/Lights/");
}

TEST(RecentFolderItemTest, DetailLeavesOutSubfoldersAndCountsOneFrame) {
  EXPECT_EQ(Item("/data/M31", 1234, false, days(2)).Detail().toStdString(), "1,234 frames · 2 days ago");
  EXPECT_EQ(Item("/data/M31", 1, false, minutes(5)).Detail().toStdString(), "1 frame · 5 min ago");
}

TEST(RecentFolderItemTest, TextsOfSeveralFoldersAndOfNone) {
  // Semicolons and line breaks both separate folders, and blanks around a path are trimmed. The
  // title names the first folder and counts the other two.
  const RecentFolderItem several = Item("/data/M31/Lights; /data/M33\n/archive/NGC7000_Ha");
  EXPECT_EQ(several.Title(), "M31 / Lights + 2 more");
  EXPECT_EQ(several.Location(), "3 folders");
  EXPECT_EQ(several.Tip(), "/data/M31/Lights\n/data/M33\n/archive/NGC7000_Ha");

  // The root has no parent to show, so it stands as its own location.
  const RecentFolderItem root = Item("/");
  EXPECT_EQ(root.Title(), "/");
  EXPECT_EQ(root.Location(), "/");

  // Both parts around the semicolon are blank and are dropped, which leaves no folder at all.
  const RecentFolderItem none = Item(" ; ");
  EXPECT_EQ(none.Title(), "(no folder)");
  EXPECT_EQ(none.Location(), "");
  EXPECT_EQ(none.Tip(), "");
}

}  // namespace
}  // namespace Corvane::Test
