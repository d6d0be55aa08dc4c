// The records as QML holds them: the drop-downs' lists follow the account's
// lists, and a choice written through the QML properties lands as the very
// record the lists hold.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include "storage/AppSettings.h"
#include "storage/StorageTestSupport.h"
#include "tests/viewmodels/BatchTestSupport.h"
#include "viewmodels/BatchViewModel.h"
#include "viewmodels/RecordChoices.h"

namespace {

using Brannic::App::LocationPtr;
using Brannic::App::ProjectPtr;
using Brannic::App::Sync::Project;
using Brannic::App::ViewModels::BatchViewModel;
using Brannic::App::ViewModels::RecordListModel;
using Corvane::Test::GearRecord;
using Corvane::Test::Joined;
using Corvane::Test::LightFrame;
using Corvane::Test::SiteRecord;

// Makes a separate immutable record per call. The tests compare records by address, so two calls
// with equal values would still count as two different records.
ProjectPtr ProjectRecord(qint64 id, const char* name, bool shared) {
  Project project;
  project.Id = id;
  project.Name = QString::fromUtf8(name);
  project.Collaboration = shared;
  return std::make_shared<const Project>(project);
}

// Sets up an account with two records of each kind and a batch with one light frame, so that there
// is one row to write choices to. Members are built in the order declared: the batch comes last
// because it is constructed from the account and the settings, and it is destroyed before them.
class RecordChoicesTest : public testing::Test {
 protected:
  // The batch already exists when this body runs. The lists are therefore filled first and
  // announced afterwards, so that whoever listens finds all three complete.
  RecordChoicesTest() {
    m_account.SignIn(QStringLiteral("ann"));
    m_account.LocationList = {SiteRecord(11, "Hill", 47.26, 11.39), SiteRecord(12, "Garden", 40.0, -3.0)};
    m_account.EquipmentList = {GearRecord(21, "Askar FRA400", "QHY268M", 400, 3.76),
                               GearRecord(22, "RedCat 51", "ASI2600MM", 250, 3.76)};
    m_account.ProjectList = {ProjectRecord(31, "Veil", false), ProjectRecord(32, "Andromeda", true)};
    m_account.Announce();
    m_batch.SetFrames({LightFrame("/night/a.fits", {{"OBJECT", "M 31"}, {"DATE-OBS", "2025-09-14T23:10:00"}})});
    // Row() and the tests take group 0 without checking, so the groups must be built from the
    // frame before any test body starts.
    m_batch.Rebuild();
  }
  // Hands the group out as a plain QObject, so that writes go by property name through the
  // meta-object system, as they do from QML, and not through the typed setters. It is looked up
  // afresh on each call, as a rebuild may replace the groups.
  QObject& Row() { return *m_batch.Groups().at(0); }
  // Runs several rounds, since handling one queued event may post another that is due in the next
  // round.
  static void Settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }

  Corvane::Test::UserFolders m_folders;
  Brannic::App::AppSettings m_settings;
  Corvane::Test::FakeAccount m_account;
  BatchViewModel m_batch{m_account, m_settings};
};

TEST_F(RecordChoicesTest, ListsShowTheRecordsByTheirDisplayText) {
  struct Case {
    const char* name;
    RecordListModel* model;
    std::vector<QString> texts;
  } cases[] = {
      {"locations", m_batch.LocationChoices(), {"Hill", "Garden"}},
      {"equipment", m_batch.EquipmentChoices(), {"Askar FRA400 · QHY268M", "RedCat 51 · ASI2600MM"}},
      // "+ New project" first, then by name.
      {"projects", m_batch.ProjectChoicesModel(), {"+ New project", "Andromeda (shared)", "Veil"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Stops the test here on a wrong count, since the loop below indexes texts by the model's
    // rows.
    ASSERT_EQ(c.model->Count(), static_cast<int>(c.texts.size()));
    for (int i = 0; i < c.model->Count(); ++i) {
      // The role that delegates read and the lookup by value must give the same text for an entry.
      EXPECT_EQ(c.model->data(c.model->index(i), RecordListModel::NameRole).toString(), c.texts[i]);
      EXPECT_EQ(c.model->textOf(c.model->at(i)), c.texts[i]);
    }
  }
}

// Compares addresses, not contents: a copy with equal fields would fail. Index 2 of the projects
// is "Veil", the account's first project, because the list puts the "+ New project" entry at 0 and
// sorts "Andromeda" before "Veil".
TEST_F(RecordChoicesTest, ChoicesWrittenThroughQmlPropertiesAreTheListedRecords) {
  struct Case {
    const char* property;
    RecordListModel* model;
    int index;
    const void* expected;
    // A callable, so that the held record is read after the write and not when the table is built.
    std::function<const void*()> held;
  } cases[] = {
      {"selectedLocation", m_batch.LocationChoices(), 1, m_account.LocationList[1].get(),
       [this] { return m_batch.Groups().at(0)->SelectedLocation().get(); }},
      {"selectedEquipment", m_batch.EquipmentChoices(), 0, m_account.EquipmentList[0].get(),
       [this] { return m_batch.Groups().at(0)->SelectedEquipment().get(); }},
      {"selectedProject", m_batch.ProjectChoicesModel(), 2, m_account.ProjectList[0].get(),
       [this] { return m_batch.Groups().at(0)->SelectedProject().get(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.property);
    // Setting an undeclared name would merely add a dynamic property and return false, so the
    // assertion also catches a misspelt or missing property.
    ASSERT_TRUE(Row().setProperty(c.property, c.model->at(c.index)));
    EXPECT_EQ(c.held(), c.expected);
    // Reading the property back must lead to the same list index, which is what a drop-down needs
    // to show the current choice.
    EXPECT_EQ(c.model->indexOf(Row().property(c.property)), c.index);
  }
  // The project renamed the target.
  EXPECT_EQ(m_batch.Groups().at(0)->TargetLabel(), QStringLiteral("Veil"));
}

TEST_F(RecordChoicesTest, WritesHoldingNoRecordOfTheKindSetNothing) {
  // Starts from a real choice, so that a write which cleared the row would be noticed as well as
  // one which changed it.
  Row().setProperty("selectedLocation", m_batch.LocationChoices()->at(0));
  const void* before = m_batch.Groups().at(0)->SelectedLocation().get();
  // "Garden" and 12 are the name and the Id of a listed location, but neither is looked up: a
  // value counts only if it holds a location record.
  const std::pair<const char*, QVariant> writes[] = {
      {"empty", QVariant()},
      {"text", QVariant(QStringLiteral("Garden"))},
      {"equipment record", m_batch.EquipmentChoices()->at(1)},
      {"id", QVariant(qint64(12))},
  };
  for (const auto& [name, value] : writes) {
    SCOPED_TRACE(name);
    Row().setProperty("selectedLocation", value);
    EXPECT_EQ(m_batch.Groups().at(0)->SelectedLocation().get(), before);
    m_batch.setProperty("bulkLocation", value);
    // The bulk choice was never set, so it must still be null after each of these writes.
    EXPECT_EQ(m_batch.BulkLocation(), nullptr);
  }
  // The same holds for lookups: "Hill" is a listed text, but a text is not a record, so there is
  // no index for it.
  EXPECT_EQ(m_batch.LocationChoices()->indexOf(QVariant(QStringLiteral("Hill"))), -1);
}

TEST_F(RecordChoicesTest, BulkChoicesAreTheListedRecords) {
  // The spy is attached before the write. Reading the property back afterwards must not add a
  // second signal.
  QSignalSpy spy(&m_batch, SIGNAL(bulkEquipmentChanged()));
  m_batch.setProperty("bulkEquipment", m_batch.EquipmentChoices()->at(1));
  EXPECT_EQ(m_batch.BulkEquipment().get(), m_account.EquipmentList[1].get());
  EXPECT_EQ(m_batch.EquipmentChoices()->indexOf(m_batch.property("bulkEquipment")), 1);
  EXPECT_EQ(spy.count(), 1);
}

TEST_F(RecordChoicesTest, ReloadedListsResetAndTheChoiceFollowsToTheNewRecord) {
  Row().setProperty("selectedLocation", m_batch.LocationChoices()->at(1));
  // Taken before the reload, so it still stands for the earlier record. That it is not found
  // afterwards, although a record with its Id is listed, shows that the lookup goes by the record
  // itself.
  const QVariant old = m_batch.LocationChoices()->at(1);
  QSignalSpy resets(m_batch.LocationChoices(), &QAbstractItemModel::modelReset);
  m_account.Reload();
  EXPECT_EQ(resets.count(), 1);
  EXPECT_EQ(m_batch.LocationChoices()->indexOf(old), -1);
  // Rematching found the reloaded record with the same Id for the row.
  EXPECT_EQ(m_batch.Groups().at(0)->SelectedLocation().get(), m_account.LocationList[1].get());
  EXPECT_EQ(m_batch.LocationChoices()->indexOf(Row().property("selectedLocation")), 1);
}

TEST_F(RecordChoicesTest, RecordsAddedWithoutAWordAreAppendedAfterTheNextAnnouncement) {
  RecordListModel* locations = m_batch.LocationChoices();
  QSignalSpy inserted(locations, &QAbstractItemModel::rowsInserted);
  QSignalSpy resets(locations, &QAbstractItemModel::modelReset);
  // The same pointer is added to the account and chosen for the row, so the last lookup can find
  // it by identity.
  const LocationPtr created = SiteRecord(13, "Roof", 1, 2);
  m_account.AddLocation(created);
  m_batch.Groups().at(0)->SetSelectedLocation(created);  // the row's counts reach the tab
  // The list catches up through the event loop, so the counts are read after the pending events
  // have run.
  Settle();
  EXPECT_EQ(inserted.count(), 1);
  // An added record must arrive as an insertion, since a reset would make views rebuild all their
  // entries. It lands at index 2, behind the two that were there.
  EXPECT_EQ(resets.count(), 0);
  EXPECT_EQ(locations->indexOf(Row().property("selectedLocation")), 2);
}

}  // namespace
