// The user's lists reloaded under the Upload tab, through the real account
// view model and the fake service: a list that fails keeps the choices made
// on it, a record created while a load runs survives that load, and one
// created for an account that is no longer signed in reaches no other
// account's lists, rows or requests.

#include <gmock/gmock.h>

#include <QSignalSpy>

#include "PublishFixture.h"
#include "service/PlaceLookup.h"
#include "storage/AppSettings.h"
#include "tests/viewmodels/BatchTestSupport.h"
#include "viewmodels/BatchViewModel.h"

using namespace Brannic::App;
using namespace Brannic::App::ViewModels;
using namespace Corvane::Test;
using nlohmann::json;

namespace {

constexpr const char* kLocationsPath = "/api/v1/list/locations";
constexpr const char* kEquipmentsPath = "/api/v1/list/equipments";

// A list answer for GET only: creations post to the same paths.
json List(const char* member, json records, double delay = 0) {
  json answer = {{"method", "GET"}, {"json", {{"success", true}, {member, std::move(records)}}}};
  if (delay > 0) answer["delay"] = delay;
  return answer;
}

const json kLocations = List("locations", {{{"id", 7}, {"name", "Backyard"}}, {{"id", 3}, {"name", "Alps"}}});
const json kEquipments = List("equipments", {{{"id", 5}, {"name", "RedCat"}}, {{"id", 2}, {"name", "C8"}}});
const json kProjects = List("projects", json::array());
const json kDown = {{"method", "GET"}, {"status", 500}, {"body", "down"}};

// Frames of one target whose headers match none of the listed records.
std::vector<FrameRowPtr> Frames(const std::string& target) {
  std::vector<FrameRowPtr> frames;
  for (int i = 0; i < 3; ++i) {
    frames.push_back(LightFrame("/night/" + target + "_" + std::to_string(i) + ".fits",
                                {{"OBJECT", target},
                                 {"DATE-OBS", "2025-09-14T23:1" + std::to_string(i) + ":00"},
                                 {"TELESCOP", "Askar FRA400"},
                                 {"INSTRUME", "QHY268M"},
                                 {"FOCALLEN", "400"},
                                 {"XPIXSZ", "3.76"},
                                 {"SITELAT", "47.2613"},
                                 {"SITELONG", "11.3936"}}));
  }
  return frames;
}

// The upload run's access to the account view model's client.
class Channel final : public UploadChannel {
 public:
  Channel(PublishViewModel& account, std::shared_ptr<Sync::Clock> clock)
      : m_account(account), m_clock(std::move(clock)) {}
  QString Labels() const override { return {}; }
  Sync::CorvaneClient& Client() override { return m_account.Client(); }
  std::shared_ptr<Sync::Clock> StagingClock() const override { return m_clock; }

 private:
  PublishViewModel& m_account;
  std::shared_ptr<Sync::Clock> m_clock;
};

template <typename Ptr>
std::optional<qint64> IdOf(const Ptr& record) {
  return record ? std::optional<qint64>(record->Id) : std::nullopt;
}

class ListReloadTest : public PublishTest {
 protected:
  void SetUp() override {
    PublishTest::SetUp();
    Make();
    HoldSignIn(QStringLiteral("cvn_held"), QStringLiteral("ann"));
    m_channel = std::make_unique<Channel>(Vm(), m_clientClock);
    m_batch = std::make_unique<BatchViewModel>(Vm(), *m_channel, m_settings);
    m_batch->SetRecordServices(Vm().Client(), m_places);
    std::vector<FrameRowPtr> frames = Frames("M31");
    const std::vector<FrameRowPtr> more = Frames("M33");
    frames.insert(frames.end(), more.begin(), more.end());
    m_batch->SetFrames(frames);
    m_batch->Rebuild();
    AnswerLists(kLocations, kEquipments, kProjects);
    Run(Vm().LoadListsAsync());
    ASSERT_EQ(m_batch->Groups().size(), 2u);
  }
  void TearDown() override {
    m_batch.reset();
    PublishTest::TearDown();
  }

  BatchGroupRowPtr Row(const char* target) const {
    for (const BatchGroupRowPtr& row : m_batch->Groups()) {
      if (row->Group()->Target == QString::fromUtf8(target)) return row;
    }
    ADD_FAILURE() << "no row of " << target;
    return m_batch->Groups().front();
  }
  template <typename List>
  static typename List::value_type WithId(const List& list, qint64 id) {
    for (const auto& record : list) {
      if (record->Id == id) return record;
    }
    ADD_FAILURE() << "no record " << id;
    return nullptr;
  }

  // Ann's location 7 and equipment 5 on both rows, ticked.
  void ChooseAnnsRecords() {
    for (const BatchGroupRowPtr& row : m_batch->Groups()) {
      row->SetSelectedLocation(WithId(Vm().Locations(), 7));
      row->SetSelectedEquipment(WithId(Vm().Equipments(), 5));
      row->SetIsIncluded(true);
    }
  }

  // Ann's "Create…" is held by the service while another sign-in is taken
  // (`user`: the name it shows) and its lists load. Ann's location must not
  // land in the new sign-in's list or on the row, and the equipment half
  // must not be sent at all (it would go with the new token).
  void CreationStaysWithItsSignIn(const QString& user);

  AppSettings m_settings;
  Sync::PlaceLookup m_places{Fake().BaseUrl(), std::chrono::seconds(5)};
  std::unique_ptr<Channel> m_channel;
  std::unique_ptr<BatchViewModel> m_batch;
};

TEST_F(ListReloadTest, AFailedListKeepsTheChoicesMadeOnIt) {
  const struct {
    const char* name;
    json locations, equipments;
    bool anotherUser;
    std::optional<qint64> location, equipment;  // what the M31 row and the bulk card hold afterwards
  } cases[] = {
      {"equipment answers 500", kLocations, kDown, false, 3, 2},
      {"locations answer 500", kDown, kEquipments, false, 3, 2},
      {"both answer 500", kDown, kDown, false, 3, 2},
      {"all answer: choices found again by Id", kLocations, kEquipments, false, 3, 2},
      {"another user's failed equipment: the first user's records go", kLocations, kDown, true, 3, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HoldSignIn(QStringLiteral("cvn_held"), QStringLiteral("ann"));
    AnswerLists(kLocations, kEquipments, kProjects);
    Run(Vm().LoadListsAsync());
    Row("M31")->SetSelectedLocation(WithId(Vm().Locations(), 3));
    Row("M31")->SetSelectedEquipment(WithId(Vm().Equipments(), 2));
    m_batch->SetBulkLocation(WithId(Vm().Locations(), 3));
    m_batch->SetBulkEquipment(WithId(Vm().Equipments(), 2));

    if (c.anotherUser) HoldSignIn(QStringLiteral("cvn_other"), QStringLiteral("bob"));
    AnswerLists(c.locations, c.equipments, kProjects);
    Run(Vm().LoadListsAsync());

    if (c.locations == kDown || c.equipments == kDown) {
      EXPECT_THAT(Vm().AccountStatus().toStdString(), testing::HasSubstr(", but the lists failed: "));
    }
    EXPECT_EQ(IdOf(Row("M31")->SelectedLocation()), c.location);
    EXPECT_EQ(IdOf(Row("M31")->SelectedEquipment()), c.equipment);
    EXPECT_EQ(IdOf(m_batch->BulkLocation()), c.location);
    EXPECT_EQ(IdOf(m_batch->BulkEquipment()), c.equipment);
    EXPECT_EQ(Vm().Locations().size(), 2u);
    EXPECT_EQ(Vm().Equipments().size(), c.equipment ? 2u : 0u);
  }
}

TEST_F(ListReloadTest, ARecordCreatedWhileALoadRunsIsKeptByItsRefill) {
  // The reload asks for the locations, then waits on a slowed equipment
  // list; meanwhile the M31 row's "Create…" makes a location and equipment.
  AnswerLists(kLocations, List("equipments", kEquipments["json"]["equipments"], 1.0), kProjects);
  Fake().Answer({{"path", kLocationsPath},
                 {"method", "POST"},
                 {"json", {{"success", true}, {"location", {{"id", 50}, {"name", "Hill"}}}}}});
  Fake().Answer({{"path", kEquipmentsPath},
                 {"method", "POST"},
                 {"json", {{"success", true}, {"equipment", {{"id", 60}, {"name", "FRA400"}}}}}});
  QSignalSpy changed(&Vm(), &PublishViewModel::ListsChanged);
  QCoro::Task<> load = Vm().LoadListsAsync();
  // SetUp's load asked once; this is the reload's request, held.
  ASSERT_TRUE(WaitUntil([] { return RequestsTo(kEquipmentsPath).size() == 2; }));

  const BatchGroupRowPtr row = Row("M31");
  ASSERT_TRUE(row->NeedsLocationCreate());
  QCoro::waitFor(m_batch->CreateRecordsAsync(row));
  ASSERT_EQ(changed.count(), 0) << "the creation must end while the load still waits";
  ASSERT_EQ(IdOf(Row("M31")->SelectedLocation()), 50);
  ASSERT_EQ(IdOf(Row("M31")->SelectedEquipment()), 60);

  Run(std::move(load));
  EXPECT_EQ(changed.count(), 1);
  std::vector<qint64> locations, equipments;
  for (const auto& record : Vm().Locations()) locations.push_back(record->Id);
  for (const auto& record : Vm().Equipments()) equipments.push_back(record->Id);
  EXPECT_EQ(locations, (std::vector<qint64>{7, 3, 50}));
  EXPECT_EQ(equipments, (std::vector<qint64>{5, 2, 60}));
  EXPECT_EQ(IdOf(Row("M31")->SelectedLocation()), 50);
  EXPECT_EQ(IdOf(Row("M31")->SelectedEquipment()), 60);
  EXPECT_FALSE(Row("M31")->CanCreate()) << "nothing left to create: no second record on the service";

  // The next load lists them itself: each once.
  AnswerLists(List("locations", {{{"id", 7}, {"name", "Backyard"}}, {{"id", 50}, {"name", "Hill"}}}), kEquipments,
              kProjects);
  Run(Vm().LoadListsAsync());
  locations.clear();
  for (const auto& record : Vm().Locations()) locations.push_back(record->Id);
  EXPECT_EQ(locations, (std::vector<qint64>{7, 50}));
  EXPECT_EQ(Vm().Equipments().size(), 2u) << "equipment 60 was not listed by a load begun after it: gone";
}

void ListReloadTest::CreationStaysWithItsSignIn(const QString& user) {
  Fake().Answer({{"path", kLocationsPath},
                 {"method", "POST"},
                 {"delay", 1.0},
                 {"json", {{"success", true}, {"location", {{"id", 50}, {"name", "Hill"}}}}}});
  Fake().Answer({{"path", kEquipmentsPath},
                 {"method", "POST"},
                 {"json", {{"success", true}, {"equipment", {{"id", 60}, {"name", "FRA400"}}}}}});
  const auto posts = [](const char* path) {
    int n = 0;
    for (const json& request : RequestsTo(path)) n += request["method"] == "POST" ? 1 : 0;
    return n;
  };
  const auto gets = [](const char* path) {
    int n = 0;
    for (const json& request : RequestsTo(path)) n += request["method"] == "GET" ? 1 : 0;
    return n;
  };
  const int getsBefore = gets(kLocationsPath);

  const BatchGroupRowPtr row = Row("M31");
  ASSERT_TRUE(row->NeedsLocationCreate());
  ASSERT_TRUE(row->NeedsEquipmentCreate());
  QCoro::Task<> create = m_batch->CreateRecordsAsync(row);
  ASSERT_TRUE(WaitUntil([&] { return posts(kLocationsPath) == 1; }));

  // The other sign-in; its list load waits on a slowed location list.
  HoldSignIn(QStringLiteral("cvn_other"), user);
  AnswerLists(List("locations", {{{"id", 8}, {"name", "Peak"}}}, 3.0), List("equipments", {{{"id", 9}, {"name", "C11"}}}),
              kProjects);
  QSignalSpy changed(&Vm(), &PublishViewModel::ListsChanged);
  QCoro::Task<> load = Vm().LoadListsAsync();
  ASSERT_TRUE(WaitUntil([&] { return gets(kLocationsPath) == getsBefore + 1; }));

  Run(std::move(create));
  ASSERT_EQ(changed.count(), 0) << "Ann's creation must end while Bob's load still waits";
  EXPECT_EQ(posts(kEquipmentsPath), 0) << "the equipment half went out with Bob's token";
  EXPECT_EQ(Row("M31")->SelectedLocation(), nullptr);
  EXPECT_EQ(Row("M31")->Status().toStdString(), BatchViewModel::kAccountChangedWhileCreating);
  for (const auto& record : Vm().Locations()) EXPECT_NE(record->Id, 50);

  Run(std::move(load));
  EXPECT_EQ(changed.count(), 1);
  std::vector<qint64> locations, equipments;
  for (const auto& record : Vm().Locations()) locations.push_back(record->Id);
  for (const auto& record : Vm().Equipments()) equipments.push_back(record->Id);
  EXPECT_EQ(locations, (std::vector<qint64>{8}));
  EXPECT_EQ(equipments, (std::vector<qint64>{9}));
  EXPECT_NE(IdOf(Row("M31")->SelectedLocation()), std::optional<qint64>(50));
  EXPECT_EQ(posts(kEquipmentsPath), 0);
  EXPECT_TRUE(Row("M31")->CanCreate()) << "Bob can still create the records in his own account";
}

// Bob signs in (a re-sign-in without signing out).
TEST_F(ListReloadTest, ARecordCreatedForAnotherAccountStaysOutOfTheNewAccountsListsAndNothingMoreIsSent) {
  CreationStaysWithItsSignIn(QStringLiteral("bob"));
}

// Another account's token pasted: the user name held before stays.
TEST_F(ListReloadTest, ARecordCreatedBeforeAPastedTokenStaysOutOfItsListsAndNothingMoreIsSent) {
  CreationStaysWithItsSignIn(QStringLiteral("ann"));
}

// Another account's token pasted while Ann's sign-in is held keeps the name
// "ann", and its lists fail to load: Ann's records are not its records, so
// the rows lose them and the next Upload sends nothing.
TEST_F(ListReloadTest, APastedTokenWhoseListsFailGetsNoneOfTheEarlierSignInsRecords) {
  ChooseAnnsRecords();
  ASSERT_EQ(m_batch->ReadyCount(), 2);

  HoldSignIn(QStringLiteral("cvn_pasted"), QStringLiteral("ann"));
  AnswerLists(kDown, kDown, kDown);
  Run(Vm().LoadListsAsync());

  EXPECT_THAT(Vm().AccountStatus().toStdString(), testing::HasSubstr(", but the lists failed: "));
  EXPECT_TRUE(Vm().Locations().empty());
  EXPECT_TRUE(Vm().Equipments().empty());
  for (const BatchGroupRowPtr& row : m_batch->Groups()) {
    SCOPED_TRACE(row->Group()->Target.toStdString());
    EXPECT_EQ(row->SelectedLocation(), nullptr);
    EXPECT_EQ(row->SelectedEquipment(), nullptr);
  }
  QCoro::waitFor(m_batch->UploadReadyAsync());
  EXPECT_TRUE(RequestsTo("/api/v1/nina/upload/bulk").empty());
  EXPECT_EQ(m_batch->UploadStatus(), "Nothing ready to upload.");
}

// A pasted token while Ann's records are on the rows and the bulk card:
// until its lists arrive, nothing of Ann's is shown, offered or sent (Upload
// pressed meanwhile sends nothing); when they arrive, the choices are looked
// up by Id in them, so they come back where the new lists hold the same ids
// (a re-sign-in of the same account) and not where they fail or lack them.
TEST_F(ListReloadTest, APastedTokensRowsHoldNoEarlierRecordsUntilItsListsFindThemAgain) {
  const json kOthers = List("locations", {{{"id", 8}, {"name", "Peak"}}});
  const json kOtherGear = List("equipments", {{{"id", 9}, {"name", "C11"}}});
  const struct {
    const char* name;
    json locations, equipments;
    std::optional<qint64> location, equipment;  // on both rows and the bulk card afterwards
  } cases[] = {
      {"the same ids listed: found again", kLocations, kEquipments, 7, 5},
      {"other ids listed: none", kOthers, kOtherGear, std::nullopt, std::nullopt},
      {"the lists fail: none", kDown, kDown, std::nullopt, std::nullopt},
      {"only the locations answer: the location", kLocations, kDown, 7, std::nullopt},
  };
  RecordListModel* locationChoices = m_batch->LocationChoices();
  RecordListModel* equipmentChoices = m_batch->EquipmentChoices();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HoldSignIn(QStringLiteral("cvn_held"), QStringLiteral("ann"));
    AnswerLists(kLocations, kEquipments, kProjects);
    Run(Vm().LoadListsAsync());
    ChooseAnnsRecords();
    m_batch->SetBulkLocation(WithId(Vm().Locations(), 7));
    m_batch->SetBulkEquipment(WithId(Vm().Equipments(), 5));
    ASSERT_EQ(m_batch->ReadyCount(), 2);
    const int sends = static_cast<int>(RequestsTo("/api/v1/nina/upload/bulk").size());

    // The pasted token's lists are held by the service.
    HoldSignIn(QStringLiteral("cvn_pasted"), QStringLiteral("ann"));
    json locations = c.locations;
    locations["delay"] = 1.0;
    AnswerLists(locations, c.equipments, kProjects);
    const auto asked = RequestsTo(kLocationsPath).size();
    QCoro::Task<> load = Vm().LoadListsAsync();
    ASSERT_TRUE(WaitUntil([&] { return RequestsTo(kLocationsPath).size() == asked + 1; }));

    for (const BatchGroupRowPtr& row : m_batch->Groups()) {
      SCOPED_TRACE(row->Group()->Target.toStdString());
      EXPECT_EQ(row->SelectedLocation(), nullptr);
      EXPECT_EQ(row->SelectedEquipment(), nullptr);
      // What the row's drop-downs show: no record, so "Choose…".
      EXPECT_FALSE(row->SelectedLocationRecord().isValid());
      EXPECT_FALSE(row->SelectedEquipmentRecord().isValid());
    }
    EXPECT_EQ(m_batch->BulkLocation(), nullptr);
    EXPECT_EQ(m_batch->BulkEquipment(), nullptr);
    EXPECT_EQ(locationChoices->rowCount(), 0) << "Ann's locations offered to the pasted token";
    EXPECT_EQ(equipmentChoices->rowCount(), 0);
    EXPECT_EQ(m_batch->ReadyCount(), 0);
    QCoro::waitFor(m_batch->UploadReadyAsync());
    EXPECT_EQ(RequestsTo("/api/v1/nina/upload/bulk").size(), static_cast<std::size_t>(sends));
    EXPECT_EQ(m_batch->UploadStatus(), "Nothing ready to upload.");

    Run(std::move(load));
    for (const BatchGroupRowPtr& row : m_batch->Groups()) {
      SCOPED_TRACE(row->Group()->Target.toStdString());
      EXPECT_EQ(IdOf(row->SelectedLocation()), c.location);
      EXPECT_EQ(IdOf(row->SelectedEquipment()), c.equipment);
      // Found again means the new list's record, never Ann's own.
      if (c.location) {
        EXPECT_EQ(row->SelectedLocation(), WithId(Vm().Locations(), *c.location));
      }
    }
    EXPECT_EQ(IdOf(m_batch->BulkLocation()), c.location);
    EXPECT_EQ(IdOf(m_batch->BulkEquipment()), c.equipment);
    EXPECT_EQ(locationChoices->rowCount(), static_cast<int>(Vm().Locations().size()));
    EXPECT_EQ(equipmentChoices->rowCount(), static_cast<int>(Vm().Equipments().size()));
  }
}

// A load of Ann's lists that comes back after Bob signed in (his own load
// not yet begun) fills nothing: they are not his lists.
TEST_F(ListReloadTest, ALoadWhoseUserIsNoLongerSignedInFillsNothing) {
  AnswerLists(List("locations", {{{"id", 11}, {"name", "Ann's"}}}, 1.0), kEquipments, kProjects);
  QSignalSpy changed(&Vm(), &PublishViewModel::ListsChanged);
  QCoro::Task<> load = Vm().LoadListsAsync();
  ASSERT_TRUE(WaitUntil([] { return RequestsTo(kLocationsPath).size() == 2; }));
  HoldSignIn(QStringLiteral("cvn_other"), QStringLiteral("bob"));
  Run(std::move(load));
  EXPECT_EQ(changed.count(), 0);
  std::vector<qint64> locations;
  for (const auto& record : Vm().Locations()) locations.push_back(record->Id);
  EXPECT_EQ(locations, (std::vector<qint64>{7, 3})) << "the lists stay as they were until Bob's load";
}

}  // namespace
