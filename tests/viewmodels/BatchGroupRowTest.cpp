/*
 * Checks how one row of the upload table derives its flag, status text and project state from the
 * group behind it, and how choices made on the row are written back. A test shapes a group with
 * GroupOf, wraps it with the fixture's Row, and then reads the row's texts or acts on it. The
 * group is shared between test and row, so tests can change it directly and see the row's edits in
 * it. Row also connects the row's callbacks to counters and a list in the fixture, which show what
 * was reported outwards. Exact texts and the order of change notices are part of what is checked.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <QStringList>

#include "sessions/BatchGroup.h"
#include "tests/viewmodels/BatchTestSupport.h"
#include "viewmodels/BatchGroupRow.h"

namespace {

using Brannic::App::BatchGroup;
using Brannic::App::BatchGroupPtr;
using Brannic::App::EquipmentPtr;
using Brannic::App::LocationPtr;
using Brannic::App::NewProjectChoice;
using Brannic::App::ProjectPtr;
using Brannic::App::Sync::Equipment;
using Brannic::App::Sync::Location;
using Brannic::App::Sync::Project;
using Brannic::App::ViewModels::BatchGroupRow;
using Corvane::Test::ChangedNames;
using Corvane::Test::LightFrame;

// Records are shared pointers to const, and the tests compare the pointers. Two calls with the
// same id give different records, so a test that expects a record back must keep the one it made.
LocationPtr Site(qint64 id, const char* name) {
  Location location;
  location.Id = id;
  location.Name = QString::fromUtf8(name);
  return std::make_shared<const Location>(location);
}

EquipmentPtr Rig(qint64 id, const char* name) {
  Equipment equipment;
  equipment.Id = id;
  equipment.Name = QString::fromUtf8(name);
  return std::make_shared<const Equipment>(equipment);
}

// The mosaic ids refer to the Id of other projects in the same list. An id with no such project is
// allowed, and some cases rely on it.
ProjectPtr ProjectOf(qint64 id, const char* name, bool shared = false, QList<qint64> mosaics = {}) {
  Project project;
  project.Id = id;
  project.Name = QString::fromUtf8(name);
  project.Collaboration = shared;
  project.MosaicIds = mosaics;
  return std::make_shared<const Project>(project);
}

// A group of `frames` frames of M 31 taken with a known rig.
BatchGroupPtr GroupOf(int frames, const char* target = "M 31") {
  // Location and equipment stay unset, so a row over a fresh group is not ready until a test
  // assigns both.
  auto group = std::make_shared<BatchGroup>();
  group->Key = QStringLiteral("Backyard|") + QString::fromUtf8(target) + QStringLiteral("|rig");
  group->Target = QString::fromUtf8(target);
  group->Gear.Telescope = QStringLiteral("RedCat 51");
  group->Gear.Camera = QStringLiteral("ASI2600MC");
  group->Gear.FocalLength = 250;
  group->Gear.PixelSize = 3.76;
  group->Gear.Width = 6248;
  group->GearIdentity = QStringLiteral("redcat");
  for (int i = 0; i < frames; ++i) {
    group->Frames.push_back(LightFrame("/lights/f" + std::to_string(i) + ".fits", {{"OBJECT", target}}));
  }
  // Set here by the same limit the texts speak of: 4 frames count as few, 5 do not.
  group->FewFrames = frames < 5;
  return group;
}

class BatchGroupRowTest : public testing::Test {
 protected:
  // A row over `group` with the test's lists and, when `projects` is set,
  // the Upload tab's kind of project list ("+ New project" first).
  std::shared_ptr<BatchGroupRow> Row(BatchGroupPtr group, std::vector<ProjectPtr> projects = {}) {
    auto row = std::make_shared<BatchGroupRow>(std::move(group), m_locations, m_equipment);
    // An empty list stays empty instead of getting the "+ New project" entry, so leaving out the
    // projects tests the state where no project list is there at all.
    if (!projects.empty()) projects.insert(projects.begin(), NewProjectChoice());
    row->SetAvailableProjects(std::make_shared<const BatchGroupRow::ProjectList>(std::move(projects)));
    // Records a remembered correction as "original -> corrected", so one string shows both the key
    // it was stored under and the new name.
    row->RememberTarget = [this](const QString& original, const QString& corrected) {
      m_remembered.append(original + QStringLiteral(" -> ") + corrected);
    };
    row->CountsChanged = [this] { ++m_counts; };
    row->EquipmentChosen = [this](BatchGroupRow&) { ++m_chosen; };
    return row;
  }

  // A new fixture object is made for each test, so the counters start at zero and the lists hold
  // just these records.
  std::vector<LocationPtr> m_locations{Site(1, "Backyard")};
  std::vector<EquipmentPtr> m_equipment{Rig(10, "RedCat"), Rig(11, "RC8")};
  QStringList m_remembered;
  int m_counts = 0;
  int m_chosen = 0;
};

TEST_F(BatchGroupRowTest, FlagNamesTheFirstMissingChoiceInItsOrder) {
  struct Case {
    const char* name;
    bool mixed, newEquipment, newLocation, review, projectPending;
    bool location, equipment;
    const char* flag;
  };
  // Later problems are left set in several cases to prove the order: mixed gear, equipment,
  // location, review, project. In "no location matched" both review and project are pending, yet
  // the location text wins. The last two cases show that mixed gear and the needs-new marks no
  // longer count once the records are chosen.
  const Case cases[] = {
      {"mixed gear before anything else", true, true, true, true, true, false, false,
       "mixed gear - pick one equipment record"},
      {"no equipment matched", false, true, true, false, false, false, false,
       "no matching equipment - pick or create one"},
      {"equipment before location", false, false, true, false, false, false, false, "no equipment assigned"},
      {"no location matched", false, false, true, true, true, false, true,
       "no matching location - pick or create one"},
      {"no location", false, false, false, true, false, false, true, "no location assigned"},
      {"review before project", false, false, false, true, true, true, true, "auto-matched - please confirm"},
      {"project by position", false, false, false, false, true, true, true,
       "project matched by position (0.3° from where \"X\" points) - confirm with ✓"},
      {"mixed gear with equipment chosen", true, false, false, false, false, true, true, ""},
      {"ready", false, true, true, false, false, true, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto group = GroupOf(8);
    group->MixedGear = c.mixed;
    group->NeedsNewEquipment = c.newEquipment;
    group->NeedsNewLocation = c.newLocation;
    group->EquipmentNeedsReview = c.review;
    group->Location = c.location ? m_locations[0] : nullptr;
    group->Equipment = c.equipment ? m_equipment[0] : nullptr;
    auto row = Row(group);
    row->SetProjectNeedsConfirm(c.projectPending);
    // The flag wraps this note: "project " goes in front and " with ✓" behind, which gives the
    // text in the "project by position" case. The note is set in every case and must stay out of
    // the other flags.
    row->SetProjectNote(QStringLiteral("matched by position (0.3° from where \"X\" points) - confirm"));
    EXPECT_EQ(row->Flag().toStdString(), c.flag);
    // Ready means exactly that there is no flag, so the two must never disagree.
    EXPECT_EQ(row->IsReady(), std::string(c.flag).empty());
  }
}

TEST_F(BatchGroupRowTest, ProjectStateFollowsTheProjectNamedAsTheTarget) {
  const ProjectPtr mosaicA = ProjectOf(7, "Andromeda mosaic");
  const ProjectPtr mosaicB = ProjectOf(5, "Big mosaic");
  struct Case {
    const char* name;
    const char* target;
    std::vector<ProjectPtr> projects;
    bool pending;
    const char* state;
  };
  // The mosaic case lists ids 9, 7 and 5. No project has id 9, so 7 is taken, although project 5
  // stands earlier in the project list: the order of the ids decides. The same project is also
  // shared, so being a panel outranks that. A pending match gives an empty state even though the
  // name fits.
  const Case cases[] = {
      {"no project list", "M 31", {}, false, ""},
      {"no project of that name", "M 31", {ProjectOf(3, "M 33")}, false, "new project"},
      {"existing", "M 31", {ProjectOf(3, "M 31")}, false, "existing project"},
      {"names compare exactly", "M 31", {ProjectOf(3, "m 31")}, false, "new project"},
      {"shared", "M 31", {ProjectOf(3, "M 31", true)}, false, "shared project"},
      {"first listed mosaic id wins", "M 31", {mosaicB, ProjectOf(3, "M 31", true, {9, 7, 5}), mosaicA}, false,
       "panel of Andromeda mosaic"},
      {"mosaic not listed", "M 31", {ProjectOf(3, "M 31", false, {9})}, false, "existing project"},
      {"match waiting for the tick", "M 31", {ProjectOf(3, "M 31")}, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto row = Row(GroupOf(8, c.target), c.projects);
    row->SetProjectNeedsConfirm(c.pending);
    EXPECT_EQ(row->ProjectState().toStdString(), c.state);
  }
}

TEST_F(BatchGroupRowTest, DisplayStatusTakesTheFirstTextThatApplies) {
  struct Case {
    const char* name;
    int frames;
    bool located;
    const char* status;
    std::vector<ProjectPtr> projects;
    const char* shown;
  };
  // The texts compete in order: a status note, the flag, the few-frames text, the project. The
  // "one frame" case has an existing project M 31 and still shows the frame count, and it also
  // pins the singular "1 frame".
  const Case cases[] = {
      {"a note wins over a flag", 8, false, "Uploaded 8 frames.", {}, "Uploaded 8 frames."},
      {"the flag", 8, false, "", {}, "no location assigned"},
      {"one frame", 1, true, "", {ProjectOf(3, "M 31")}, "ready - only 1 frame, so unticked by default"},
      {"four frames", 4, true, "", {}, "ready - only 4 frames, so unticked by default"},
      {"new project", 8, true, "", {ProjectOf(3, "M 33")}, "ready - creates a new project \"M 31\""},
      {"no project list", 8, true, "", {}, "ready"},
      {"existing", 8, true, "", {ProjectOf(3, "M 31")}, "ready - into existing project"},
      {"shared", 8, true, "", {ProjectOf(3, "M 31", true)}, "ready - into shared project"},
      {"panel", 8, true, "", {ProjectOf(3, "M 31", false, {4}), ProjectOf(4, "Andromeda")},
       "ready - into panel of Andromeda"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto group = GroupOf(c.frames);
    // Equipment is set in every case, so the only flag that can come up is the missing location.
    group->Equipment = m_equipment[0];
    group->Location = c.located ? m_locations[0] : nullptr;
    auto row = Row(group, c.projects);
    row->SetStatus(QString::fromUtf8(c.status));
    EXPECT_EQ(row->DisplayStatus().toStdString(), c.shown);
  }
}

TEST_F(BatchGroupRowTest, FewFramesStartUntickedAndKeepTheirTextWhenTicked) {
  auto group = GroupOf(4);
  group->Equipment = m_equipment[0];
  group->Location = m_locations[0];
  auto row = Row(group);
  EXPECT_FALSE(row->IsIncluded());
  row->SetIsIncluded(true);
  EXPECT_EQ(m_counts, 1);
  // The text depends on the group having few frames, not on the tick, so it stays as it was after
  // the row is ticked.
  EXPECT_EQ(row->DisplayStatus().toStdString(), "ready - only 4 frames, so unticked by default");
  // The group has neither location nor equipment, so a row can start ticked without being ready.
  EXPECT_TRUE(Row(GroupOf(5))->IsIncluded());
}

TEST_F(BatchGroupRowTest, ATargetEditIsTrimmedAndBlankOrSameEditsChangeNothing) {
  auto group = GroupOf(8);
  auto row = Row(group, {ProjectOf(3, "M 31")});
  row->SetProjectNeedsConfirm(true);
  // Listening starts after the pending match is set, so that change is not among the names
  // collected.
  ChangedNames names(*row);
  // Trimming leaves either nothing or the current target in these four, so no notice, count or
  // remembered name may come of them.
  for (const char* unchanged : {"", "   ", "M 31", " M 31 "}) row->SetTargetLabel(QString::fromUtf8(unchanged));
  EXPECT_TRUE(names.Names().isEmpty());
  EXPECT_TRUE(m_remembered.isEmpty());
  EXPECT_EQ(m_counts, 0);

  row->SetTargetLabel(QStringLiteral("  Andromeda Galaxy\t"));
  EXPECT_EQ(group->Target.toStdString(), "Andromeda Galaxy");
  EXPECT_EQ(row->TargetLabel().toStdString(), "Andromeda Galaxy");
  // A new target drops the pending project match, since that match belonged to the old name.
  EXPECT_FALSE(row->ProjectNeedsConfirm());
  EXPECT_EQ(m_remembered, QStringList{"M 31 -> Andromeda Galaxy"});
  // The order and the repeats are both pinned: DisplayStatus is announced twice. A change to the
  // sequence in the row's setter shows up here even when the final values are right.
  EXPECT_EQ(names.Names(), (QStringList{"ProjectNeedsConfirm", "TargetLabel", "SelectedProject", "ProjectState",
                                        "IsNewProject", "DisplayStatus", "Flag", "IsReady", "DisplayStatus",
                                        "CanCreate"}));
  EXPECT_EQ(m_counts, 1);
}

TEST_F(BatchGroupRowTest, ChoosingAProjectRenamesAndNewProjectRestoresTheOriginal) {
  auto group = GroupOf(8, "NGC 224");
  const ProjectPtr andromeda = ProjectOf(3, "M 31");
  auto row = Row(group, {andromeda});
  // The only project is M 31 and the target is NGC 224, so no name fits and the selection falls to
  // the "+ New project" entry.
  EXPECT_EQ(row->SelectedProject(), NewProjectChoice());
  EXPECT_TRUE(row->IsNewProject());

  // Choosing a project works by renaming: the group's target takes the project's name.
  row->SetSelectedProject(andromeda);
  EXPECT_EQ(group->Target.toStdString(), "M 31");
  EXPECT_EQ(row->SelectedProject(), andromeda);
  EXPECT_FALSE(row->IsNewProject());

  row->SetSelectedProject(NewProjectChoice());
  EXPECT_EQ(group->Target.toStdString(), "NGC 224");
  // Going back to a new project is remembered too, as the original name mapped to itself, which
  // replaces nothing in this list but is passed on like any other correction.
  EXPECT_EQ(m_remembered, (QStringList{"NGC 224 -> M 31", "NGC 224 -> NGC 224"}));

  // A null selection is ignored: the target stays and nothing more is remembered.
  row->SetSelectedProject(nullptr);
  EXPECT_EQ(group->Target.toStdString(), "NGC 224");
  EXPECT_EQ(m_remembered.size(), 2);
}

TEST_F(BatchGroupRowTest, WithoutProjectChoicesNoProjectIsSelected) {
  auto row = Row(GroupOf(8));
  // With no list there is no "+ New project" entry to fall back on, so the selection is null and
  // the row does not claim to make a new project.
  EXPECT_EQ(row->SelectedProject(), nullptr);
  EXPECT_FALSE(row->IsNewProject());
  EXPECT_EQ(row->ProjectState().toStdString(), "");
}

TEST_F(BatchGroupRowTest, ChoicesAreWrittenIntoTheGroupAndEquipmentEndsTheReview) {
  auto group = GroupOf(8);
  group->Location = m_locations[0];
  group->Equipment = m_equipment[1];
  group->EquipmentNeedsReview = true;
  group->NeedsNewEquipment = true;
  auto row = Row(group);
  // The needs-new mark is set as well, but equipment is already assigned, so only the review is
  // left to report.
  EXPECT_EQ(row->Flag().toStdString(), "auto-matched - please confirm");

  // One choice does three things: it is written into the group, ends the review and calls
  // EquipmentChosen. With the location already set, the row becomes ready.
  row->SetSelectedEquipment(m_equipment[0]);
  EXPECT_EQ(group->Equipment, m_equipment[0]);
  EXPECT_FALSE(group->EquipmentNeedsReview);
  EXPECT_TRUE(row->IsReady());
  EXPECT_EQ(m_chosen, 1);
  EXPECT_FALSE(row->NeedsEquipmentCreate());

  row->SetSelectedEquipment(nullptr);
  EXPECT_EQ(m_chosen, 1);  // clearing is no choice
  // The needs-new mark in the group outlives the choice, so clearing the equipment brings the
  // offer to create one back.
  EXPECT_TRUE(row->NeedsEquipmentCreate());
  EXPECT_TRUE(row->CanCreate());
  EXPECT_EQ(row->Flag().toStdString(), "no matching equipment - pick or create one");

  row->SetSelectedLocation(nullptr);
  EXPECT_EQ(group->Location, nullptr);
}

TEST_F(BatchGroupRowTest, AStatusAnnouncesTheStatusCellFirst) {
  auto row = Row(GroupOf(8));
  ChangedNames names(*row);
  row->SetStatus(QStringLiteral("Uploading 8 frames…"));
  row->SetStatus(QStringLiteral("Uploading 8 frames…"));
  // Two calls but one pair of names: setting the same text again announces nothing.
  EXPECT_EQ(names.Names(), (QStringList{"DisplayStatus", "Status"}));
}

TEST_F(BatchGroupRowTest, ConfirmingAProjectRemembersTheTargetUnderTheOriginal) {
  auto group = GroupOf(8, "Andromeda");
  auto row = Row(group, {ProjectOf(3, "M 31")});
  row->SetOriginalTarget(QStringLiteral("Andromeda"));
  // Written straight into the group, past the row's setter, so nothing has been remembered yet and
  // the single entry below must come from the confirmation.
  group->Target = QStringLiteral("M 31");
  row->SetProjectNeedsConfirm(true);
  row->ConfirmProjectCommand()->execute();
  EXPECT_FALSE(row->ProjectNeedsConfirm());
  EXPECT_EQ(m_remembered, QStringList{"Andromeda -> M 31"});
  // With the match no longer pending, the state is derived from the target again, and "M 31" is in
  // the list.
  EXPECT_EQ(row->ProjectState().toStdString(), "existing project");
}

TEST_F(BatchGroupRowTest, ProposedRecordsComeFromTheFrames) {
  auto group = GroupOf(8);
  group->LocationName = QStringLiteral("Backyard");
  group->Latitude = 52.25;
  group->Longitude = 21.0;
  group->Elevation = 110;
  group->Gear.Binning = 2;
  // The stray spaces check that the proposed telescope name is trimmed.
  group->Gear.Telescope = QStringLiteral("  RedCat 51 ");
  auto row = Row(group);

  const auto location = row->ProposedLocation();
  EXPECT_EQ(location.Name.value_or(QString()).toStdString(), "Backyard");
  EXPECT_EQ(location.Description.value_or(QString()).toStdString(), "Created from FITS headers by the Corvane app");
  EXPECT_EQ(location.Latitude, 52.25);
  EXPECT_EQ(location.Longitude, 21.0);
  EXPECT_EQ(location.Altitude, 110);

  const auto equipment = row->ProposedEquipment();
  EXPECT_EQ(equipment.Telescope.value_or(QString()).toStdString(), "RedCat 51");
  EXPECT_EQ(equipment.Camera.value_or(QString()).toStdString(), "ASI2600MC");
  EXPECT_EQ(equipment.TelescopeFocalLength, 250);
  EXPECT_EQ(equipment.PixelSize, 3.76);  // as the header gives it, binning or not
  const auto widths = Brannic::App::GearSignature::SensorWidths(group->Gear);
  // Stops the test here if there are no widths, as front() on an empty vector is undefined.
  ASSERT_FALSE(widths.empty());
  ASSERT_TRUE(equipment.SensorWidth.has_value());
  // The width is proposed with two decimals: 23.4925 becomes 2349.25, then 2349, then 23.49. The
  // input comes from the same helper the gear code offers, so this checks the rounding and the
  // choice of the first width.
  EXPECT_EQ(*equipment.SensorWidth, std::nearbyint(widths.front() * 100) / 100);
  EXPECT_EQ(equipment.Name, Brannic::App::GearSignature::Describe(group->Gear));

  // Gear without any data must give no sensor width rather than zero. The rows below are made anew
  // over the emptied group.
  group->Gear = {};
  EXPECT_FALSE(Row(group)->ProposedEquipment().SensorWidth.has_value());
  EXPECT_EQ(Row(group)->GearLabel().toStdString(), "unknown gear");
}

}  // namespace
