// New locations and equipment made from the Upload tab: angle parsing, the
// new-location overlay, the place lookup and the rows' "Create…", against
// the fake service on loopback.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/viewmodels/UploadTabFixture.h"
#include "viewmodels/FireAndForget.h"

namespace {

using Brannic::App::ViewModels::BatchGroupRowPtr;
using Brannic::App::ViewModels::BatchViewModel;
using Brannic::App::ViewModels::FireAndForget;
using Corvane::Test::GearRecord;
using Corvane::Test::Joined;
using Corvane::Test::Keywords;
using Corvane::Test::kHillSite;
using Corvane::Test::kLongRig;
using Corvane::Test::kNamedSite;
using Corvane::Test::kWideRig;
using Corvane::Test::SiteRecord;
using Corvane::Test::UploadTabEditsTest;
using nlohmann::json;

// ParseAngle takes decimal degrees or degrees, minutes and seconds, with an optional hemisphere
// letter, and gives nullopt for anything it refuses. The limit is inclusive and applies to both
// signs: 90 and -90 pass, 90.0001 does not.
TEST(ParseAngleTest, AcceptedFormsAndLimits) {
  // One text with the limit to parse it under; an angle of nullopt means the text must be refused.
  struct Row {
    const char* text;
    double limit;
    std::optional<double> angle;
  };
  // "23 15 00 S" is 23 + 15/60 = 23.25, made negative by the S, and "16 21 36 E" is 16 + 21/60 +
  // 36/3600 = 16.36. A minus sign and an S together do not cancel out: "-33 S" stays -33. "89 60"
  // would add up to 90 and be within the limit, but minutes of 60 are refused by themselves.
  const Row rows[] = {
      {"48.8566", 90, 48.8566},
      {"23 15 00 S", 90, -23.25},
      {"16 21 36 E", 180, 16.36},
      {"48°51'24\"N", 90, 48 + 51 / 60.0 + 24 / 3600.0},
      {"48\u00B0 51\u2032 24\u2033 n", 90, 48 + 51 / 60.0 + 24 / 3600.0},
      {"12,5", 90, 12.5},
      {"12:30", 90, 12.5},
      {"  +12.5  ", 90, 12.5},
      {"-33 S", 90, -33},
      {"33 W", 180, -33},
      {"1.5e1", 90, 15},
      {"90", 90, 90},
      {"-90", 90, -90},
      {"-180", 180, -180},
      {"0", 90, 0},
      {"100 30", 180, 100.5},
      {"12 60", 90, std::nullopt},
      {"45 60", 90, std::nullopt},
      {"10 20 60", 90, std::nullopt},
      {"91", 90, std::nullopt},
      {"90.0001", 90, std::nullopt},
      {"89 60", 90, std::nullopt},
      {"180.5", 180, std::nullopt},
      {"1 2 3 4", 90, std::nullopt},
      {"", 90, std::nullopt},
      {"   ", 90, std::nullopt},
      {"N", 90, std::nullopt},
      {"12 -5", 90, std::nullopt},
      {"twelve", 90, std::nullopt},
      {"12.5.1", 90, std::nullopt},
      {"0x10", 90, std::nullopt},
      {"nan", 90, std::nullopt},
      {"nan 5", 90, std::nullopt},
      {"5 nan", 90, std::nullopt},
      {"infinity", 90, std::nullopt},
      {"1e999", 90, std::nullopt},
      {"10 1e999", 90, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // Decoded as UTF-8 because some texts contain degree, prime and double prime signs.
    const std::optional<double> angle = BatchViewModel::ParseAngle(QString::fromUtf8(row.text), row.limit);
    // Has to be an ASSERT: once both sides agree, a parsed angle guarantees that the expected one
    // can be dereferenced below.
    ASSERT_EQ(angle.has_value(), row.angle.has_value());
    if (angle) {
      EXPECT_NEAR(*angle, *row.angle, 1e-12);
    }
  }
}

// Fixture for creating records through the fake service. The account is signed in and starts with
// one location and one equipment record, so the list sizes in the tests count from 1. Answers are
// queued first, then the view model is driven, and finally the requests received and the rows are
// checked.
class BatchRecordsTest : public UploadTabEditsTest {
 protected:
  BatchRecordsTest() {
    // Far from the frames' sites, of other rigs: every group needs both.
    m_account.LocationList = {SiteRecord(1, "Elsewhere", -33.9, 18.4)};
    m_account.EquipmentList = {GearRecord(11, "Newton 200", "Canon 6D", 1000, 6.5)};
    m_account.SignIn(QStringLiteral("ann"));
    // Stands in for the confirmation dialog: it records what would be shown, counts the question
    // and, while m_confirming is true, runs the action at once as if the user had agreed.
    m_batch->RequestConfirm = [this](const QString& title, const QString& message, std::function<void()> action) {
      m_confirmTitle = title;
      m_confirmMessage = message;
      ++m_confirms;
      if (m_confirming) action();
    };
  }

  // A successful answer to a location POST. A delay holds the answer back, so that a test can act
  // after the request has arrived and before the view model hears of the result.
  static json LocationAnswer(qint64 id, const std::string& name, double delay = 0) {
    json answer = {{"path", kLocationsPath},
                   {"method", "POST"},
                   {"json", {{"success", true}, {"location", {{"id", id}, {"name", name}}}}}};
    if (delay > 0) answer["delay"] = delay;
    return answer;
  }
  // The returned name is the same for every id, so tests tell the created equipment records apart
  // by id.
  static json EquipmentAnswer(qint64 id, double delay = 0) {
    json answer = {{"path", kEquipmentsPath},
                   {"method", "POST"},
                   {"json", {{"success", true}, {"equipment", {{"id", id}, {"name", "made"}}}}}};
    if (delay > 0) answer["delay"] = delay;
    return answer;
  }
  // Sets the four fields as typed text, without any checking, so that bad input reaches the view
  // model unchanged.
  void Fill(const char* name, const char* latitude, const char* longitude, const char* elevation) {
    m_batch->SetNewLocationName(QString::fromUtf8(name));
    m_batch->SetNewLocationLatitude(QString::fromUtf8(latitude));
    m_batch->SetNewLocationLongitude(QString::fromUtf8(longitude));
    m_batch->SetNewLocationElevation(QString::fromUtf8(elevation));
  }
  // Blocks until the whole creation has ended while events keep being handled; the results can be
  // checked as soon as it returns.
  void Create() { QCoro::waitFor(m_batch->CreateNewLocationAsync()); }
  // Waits like Create and returns whether the lookup found a place.
  bool LookUp() { return QCoro::waitFor(m_batch->LookUpAsync()); }

  QString m_confirmTitle;
  QString m_confirmMessage;
  int m_confirms = 0;
  bool m_confirming = true;
};

// The overlay's fields come from the rows it is opened for, each from the first row that has a
// value, and nothing typed earlier may remain.
TEST_F(BatchRecordsTest, TheOverlayIsFilledFromTheRows) {
  AddFrames("M31", 6, Joined(kWideRig, kHillSite));
  AddFrames("M33", 4, Joined(kLongRig, kNamedSite));
  AddFrames("M45", 7, kLongRig);
  Rebuild();
  ASSERT_TRUE(RowOf("M31")->NeedsLocationCreate());
  ASSERT_TRUE(RowOf("M31")->NeedsEquipmentCreate());

  struct Case {
    const char* name;
    std::vector<BatchGroupRowPtr> rows;
    std::string site, latitude, longitude, elevation, purpose, equipment;
  };
  // Begins with a space because it is appended to the sentence that names the rows.
  const std::string noCoordinates =
      " The frames carry no site coordinates: type a place name and Find, or enter them.";
  // With several rows, name and coordinates may come from different ones: for M33 and M31 the name
  // is M33's "Garden" while the position is M31's, as M33 has none. Frames are added up, 7 + 4 =
  // 11 and 4 + 6 = 10, and the equipment offered is that of the first row.
  const Case cases[] = {
      {"one row with coordinates",
       {RowOf("M31")},
       "Hill",
       "47.2613",
       "11.3936",
       "612",
       "For M31 (6 frames). Coordinates from the frames' headers.",
       "Also create equipment \"Askar FRA400 400mm QHY268M\""},
      {"one row without",
       {RowOf("M45")},
       "",
       "",
       "",
       "",
       "For M45 (7 frames)." + noCoordinates,
       "Also create equipment \"Celestron EdgeHD 8 2032mm ASI533MC\""},
      {"rows without coordinates",
       {RowOf("M45"), RowOf("M33")},
       "Garden",
       "",
       "",
       "",
       "For the 2 selected rows (11 frames)." + noCoordinates,
       "Also create equipment \"Celestron EdgeHD 8 2032mm ASI533MC\""},
      {"rows of which one has coordinates",
       {RowOf("M33"), RowOf("M31")},
       "Garden",
       "47.2613",
       "11.3936",
       "612",
       "For the 2 selected rows (10 frames).",
       "Also create equipment \"Celestron EdgeHD 8 2032mm ASI533MC\""},
      {"no rows", {}, "", "", "", "", "It will be added to your account; pick it on any row afterwards.", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Leaves text in every field, so that a field which opening does not reset shows up, above all
    // in the cases expecting empty ones.
    Fill("typed before", "1", "2", "3");
    m_batch->OpenNewLocation(c.rows);
    EXPECT_TRUE(m_batch->IsNewLocationVisible());
    EXPECT_EQ(m_batch->NewLocationName().toStdString(), c.site);
    EXPECT_EQ(m_batch->NewLocationLatitude().toStdString(), c.latitude);
    EXPECT_EQ(m_batch->NewLocationLongitude().toStdString(), c.longitude);
    EXPECT_EQ(m_batch->NewLocationElevation().toStdString(), c.elevation);
    EXPECT_EQ(m_batch->NewLocationFor().toStdString(), c.purpose);
    EXPECT_EQ(m_batch->NewLocationEquipmentText().toStdString(), c.equipment);
    // The offer to create equipment is available, and ticked beforehand, exactly in the cases
    // where there is equipment to name.
    EXPECT_EQ(m_batch->CanAlsoCreateEquipment(), !c.equipment.empty());
    EXPECT_EQ(m_batch->NewLocationAlsoEquipment(), !c.equipment.empty());
    EXPECT_EQ(m_batch->NewLocationRows().size(), c.rows.size());
    m_batch->CancelNewLocationCommand()->execute();
    EXPECT_FALSE(m_batch->IsNewLocationVisible());
  }

  // Signed out, the overlay does not open at all, and the reason goes to the tab's status instead
  // of the overlay's error.
  m_account.SignOut();
  m_batch->OpenNewLocation({RowOf("M31")});
  EXPECT_FALSE(m_batch->IsNewLocationVisible());
  EXPECT_EQ(m_batch->UploadStatus().toStdString(), "Sign in to Corvane first.");
}

// Every field is checked before anything is sent. An error leaves the overlay open with the typed
// text in place, so the user can correct it.
TEST_F(BatchRecordsTest, BadInputKeepsTheOverlayOpenAndSendsNothing) {
  const std::string latitude = "Latitude: decimal degrees (\u221290 to 90) or D M S, e.g. -23.25 or 23 15 00 S.";
  const std::string longitude = "Longitude: decimal degrees (\u2212180 to 180) or D M S, e.g. 16.36 or 16 21 36 E.";
  const std::string elevation = "Elevation: metres, e.g. 1350 - or leave it empty.";
  struct Case {
    const char *name, *site, *lat, *lon, *elev;
    std::string error;
  };
  // Two blank coordinates are a case of their own, but a single blank one is an error, reported
  // for the field that is missing. "45 60" and "nan 5" make sure that the overlay applies the same
  // strict parsing as ParseAngle.
  const Case cases[] = {
      {"no name", "  ", "47", "11", "", "Give the location a name."},
      {"only the latitude", "Hill", "47", " ", "", longitude},
      {"only the longitude", "Hill", "", "11", "", latitude},
      {"latitude past the pole", "Hill", "90.0001", "11", "", latitude},
      {"minutes of 60", "Hill", "45 60", "11", "", latitude},
      {"NaN degrees", "Hill", "nan 5", "11", "", latitude},
      {"longitude past 180", "Hill", "47", "180.01", "", longitude},
      {"elevation with a unit", "Hill", "47", "11", "1350 m", elevation},
      {"elevation NaN", "Hill", "47", "11", "nan", elevation},
      {"elevation past the double range", "Hill", "47", "11", "1e999", elevation},
  };
  m_batch->OpenNewLocation({});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fill(c.site, c.lat, c.lon, c.elev);
    Create();
    EXPECT_EQ(m_batch->NewLocationError().toStdString(), c.error);
    EXPECT_TRUE(m_batch->IsNewLocationVisible());
    EXPECT_FALSE(m_batch->IsCreatingLocation());
    EXPECT_EQ(m_batch->NewLocationLatitude().toStdString(), c.lat);
  }
  // Checked once after the loop, which covers all cases: a request sent by any of them would still
  // be recorded.
  EXPECT_TRUE(Fake().Requests().empty());
  EXPECT_EQ(m_account.LocationList.size(), 1u);
}

// Both limits themselves are valid input, and the spaces around name and elevation are dropped
// before sending.
TEST_F(BatchRecordsTest, TheLimitsAndADecimalElevationAreAccepted) {
  Fake().Answer(LocationAnswer(21, "Edge"));
  m_batch->OpenNewLocation({});
  Fill(" Edge ", "90", "-180", " 1350.5 ");
  Create();
  EXPECT_EQ(m_batch->NewLocationError().toStdString(), "");
  EXPECT_FALSE(m_batch->IsNewLocationVisible());
  EXPECT_FALSE(m_batch->IsCreatingLocation());
  const auto sent = RequestsTo(kLocationsPath);
  ASSERT_EQ(sent.size(), 1u);
  // The JSON comparison goes by numeric value, so the integers 90 and -180 match whether or not
  // they are sent as floating point.
  EXPECT_EQ(sent[0]["json"], json({{"name", "Edge"},
                                   {"description", "Created in the Corvane app"},
                                   {"latitude", 90},
                                   {"longitude", -180},
                                   {"altitude", 1350.5}}));
  EXPECT_EQ(m_batch->UploadStatus().toStdString(), "Created location \"Edge\".");
  ASSERT_EQ(m_account.LocationList.size(), 2u);
  EXPECT_EQ(m_account.LocationList[1]->Id, 21);
}

// Saving without coordinates takes two presses of Create. The first just shows the hint and
// remembers the name it was given for; the second goes ahead only if the name is still the same.
TEST_F(BatchRecordsTest, WithoutCoordinatesASecondCreateOfTheSameNameSavesAPlaceholder) {
  AddFrames("M45", 7, Joined(kLongRig, kNamedSite));
  Rebuild();
  const std::string hint =
      "No coordinates yet. Press Find to look the place name up, enter them, or press Create again to save it at "
      "0, 0 and set the real position on the website later.";
  m_batch->OpenNewLocation({RowOf("M45")});
  ASSERT_EQ(m_batch->NewLocationName().toStdString(), "Garden");
  Create();
  EXPECT_EQ(m_batch->NewLocationFound().toStdString(), hint);
  EXPECT_EQ(m_batch->PlaceholderName(), QStringLiteral("Garden"));

  // Another name asks again.
  m_batch->SetNewLocationName(QStringLiteral("Garden East"));
  Create();
  EXPECT_EQ(m_batch->NewLocationFound().toStdString(), hint);
  EXPECT_EQ(m_batch->PlaceholderName(), QStringLiteral("Garden East"));
  // Neither of the two presses so far has sent anything, as each was the first for its name.
  EXPECT_TRUE(Fake().Requests().empty());
  EXPECT_TRUE(m_batch->IsNewLocationVisible());

  Fake().Answer(LocationAnswer(22, "Garden East"));
  // Keeps this to the location request; the row's rig would otherwise be created along with it.
  m_batch->SetNewLocationAlsoEquipment(false);
  Create();
  const auto sent = RequestsTo(kLocationsPath);
  ASSERT_EQ(sent.size(), 1u);
  // The service receives real zeros, and the description below is what marks them as a
  // placeholder.
  EXPECT_EQ(sent[0]["json"]["latitude"], 0);
  EXPECT_EQ(sent[0]["json"]["longitude"], 0);
  EXPECT_EQ(sent[0]["json"]["altitude"], 0);
  EXPECT_EQ(sent[0]["json"]["description"],
            "Coordinates unknown (placeholder 0, 0) - set the real position on the website");
  EXPECT_EQ(m_batch->UploadStatus().toStdString(),
            "Created location \"Garden East\" and assigned it to 1 row. Its coordinates are a 0, 0 placeholder - set "
            "the real ones on the website.");
  EXPECT_EQ(RowOf("M45")->SelectedLocation()->Id, 22);
  EXPECT_FALSE(m_batch->IsNewLocationVisible());

  // Opening again forgets the offer.
  m_batch->OpenNewLocation({});
  EXPECT_EQ(m_batch->PlaceholderName(), std::nullopt);
}

// Three lookups in turn: one refused for lack of a name, one that finds a place and one that finds
// none.
TEST_F(BatchRecordsTest, ALookupFillsTheCoordinatesOrSaysItFoundNothing) {
  m_batch->OpenNewLocation({});
  // Coordinates alone are not enough for a lookup; it goes by the name and is refused before any
  // request is made.
  Fill("", "1", "2", "");
  EXPECT_FALSE(LookUp());
  EXPECT_EQ(m_batch->NewLocationError().toStdString(), "Type a place name to look up.");
  EXPECT_TRUE(Fake().Requests().empty());

  // The service gives the coordinates as strings with more digits than are shown. They are rounded
  // to five decimals: 47.2654296 becomes 47.26543 and 11.392769 becomes 11.39277.
  Fake().Answer({{"path", "/search"},
                 {"json", json::array({{{"lat", "47.2654296"}, {"lon", "11.392769"},
                                        {"display_name", "Innsbruck, Tirol, Österreich"}}})}});
  Fill(" Innsbruck ", "", "", "");
  EXPECT_TRUE(LookUp());
  EXPECT_EQ(m_batch->NewLocationLatitude().toStdString(), "47.26543");
  EXPECT_EQ(m_batch->NewLocationLongitude().toStdString(), "11.39277");
  EXPECT_EQ(m_batch->NewLocationFound().toStdString(),
            "Found: Innsbruck, Tirol, Österreich. Check it is the right place before you Create.");
  EXPECT_EQ(m_batch->NewLocationError().toStdString(), "");
  EXPECT_FALSE(m_batch->IsCreatingLocation());
  // The name is sent without its surrounding spaces, and one result at most is asked for.
  EXPECT_EQ(RequestsTo("/search").at(0)["query"], "format=jsonv2&limit=1&featureType=settlement&q=Innsbruck");

  Fake().Answer({{"path", "/search"}, {"json", json::array()}});
  // Just the latitude is typed, to show that a lookup without a result changes neither the filled
  // field nor the blank one.
  Fill("Nowhere Town", "12", "", "");
  EXPECT_FALSE(LookUp());
  EXPECT_EQ(m_batch->NewLocationLatitude().toStdString(), "12");
  EXPECT_EQ(m_batch->NewLocationLongitude().toStdString(), "");
  EXPECT_EQ(m_batch->NewLocationFound().toStdString(),
            "No town or village called \"Nowhere Town\" found. Enter coordinates, or Create to save it without them "
            "(0, 0) and set them on the website later.");
  EXPECT_FALSE(m_batch->IsCreatingLocation());
}

// Another user signs in while the overlay's location is being made: the
// location (made in the first user's account) is neither listed nor
// assigned, the overlay stays open saying so, and no equipment is sent
// (it would go with the new user's token).
TEST_F(BatchRecordsTest, TheOverlayStopsWhenTheAccountChangesWhileTheLocationIsMade) {
  AddFrames("M31", 6, Joined(kWideRig, kHillSite));
  Rebuild();
  // An equipment answer is queued as well, so an equipment request sent by mistake would succeed
  // and be seen in the checks below.
  Fake().Answer(json::array({LocationAnswer(21, "Hill", 0.3), EquipmentAnswer(31)}));
  m_batch->OpenNewLocation({RowOf("M31")});
  ASSERT_TRUE(m_batch->NewLocationAlsoEquipment());
  QCoro::Task<> create = m_batch->CreateNewLocationAsync();
  // The account must change after the request has reached the service and before its delayed
  // answer is back. Signing in earlier would test a creation started by the second user.
  ASSERT_TRUE(WaitUntil([] { return !RequestsTo(kLocationsPath).empty(); }));
  m_account.SignIn(QStringLiteral("bob"));
  QCoro::waitFor(std::move(create));

  EXPECT_TRUE(m_batch->IsNewLocationVisible());
  EXPECT_EQ(m_batch->NewLocationError().toStdString(), BatchViewModel::kAccountChangedWhileCreating);
  EXPECT_FALSE(m_batch->IsCreatingLocation());
  // Still just the record from the fixture, although the service did report the location as
  // created.
  EXPECT_EQ(m_account.LocationList.size(), 1u);
  EXPECT_EQ(RowOf("M31")->SelectedLocation(), nullptr);
  EXPECT_TRUE(RowOf("M31")->NeedsLocationCreate());
  EXPECT_TRUE(RequestsTo(kEquipmentsPath).empty());
  EXPECT_EQ(m_batch->UploadStatus().toStdString(), "");
}

// Two rows of one site but of different rigs: the location is created once and shared, the
// equipment once for each rig.
TEST_F(BatchRecordsTest, TheOverlayCreatesTheLocationAndTheProposedEquipmentForItsRows) {
  AddFrames("M31", 6, Joined(kWideRig, kHillSite));
  AddFrames("M33", 5, Joined(kLongRig, kHillSite));
  Rebuild();
  // The two equipment answers are used in the order queued, so the first row's rig gets id 31 and
  // the second's 32.
  Fake().Answer(json::array({LocationAnswer(21, "Hill"), EquipmentAnswer(31), EquipmentAnswer(32)}));
  m_batch->OpenNewLocation({RowOf("M31"), RowOf("M33")});
  ASSERT_TRUE(m_batch->NewLocationAlsoEquipment());
  Create();

  EXPECT_EQ(m_batch->UploadStatus().toStdString(), "Created location \"Hill\" and assigned it to 2 rows.");
  EXPECT_EQ(RequestsTo(kLocationsPath).size(), 1u);
  const auto rigs = RequestsTo(kEquipmentsPath);
  ASSERT_EQ(rigs.size(), 2u);
  EXPECT_EQ(rigs[0]["json"]["telescope"], "Askar FRA400");
  EXPECT_EQ(rigs[1]["json"]["telescope"], "Celestron EdgeHD 8");
  EXPECT_EQ(RowOf("M31")->SelectedLocation()->Id, 21);
  EXPECT_EQ(RowOf("M33")->SelectedLocation()->Id, 21);
  EXPECT_EQ(RowOf("M31")->SelectedEquipment()->Id, 31);
  EXPECT_EQ(RowOf("M33")->SelectedEquipment()->Id, 32);
  EXPECT_FALSE(RowOf("M31")->Group()->NeedsNewLocation);
  EXPECT_TRUE(RowOf("M31")->IsReady());
  EXPECT_EQ(RowOf("M31")->Status().toStdString(), "");
  EXPECT_EQ(m_account.LocationList.size(), 2u);
  // The fixture's record and the two created here.
  EXPECT_EQ(m_account.EquipmentList.size(), 3u);
  EXPECT_FALSE(m_batch->IsCreatingLocation());
}

// The refusal is in the body, through success being false, and the service's message is shown
// behind the overlay's own text.
TEST_F(BatchRecordsTest, AServiceRefusalStaysInTheOverlay) {
  Fake().Answer({{"path", kLocationsPath}, {"json", {{"success", false}, {"message", "Name taken"}}}});
  m_batch->OpenNewLocation({});
  Fill("Hill", "47", "11", "");
  Create();
  EXPECT_TRUE(m_batch->IsNewLocationVisible());
  EXPECT_FALSE(m_batch->IsCreatingLocation());
  EXPECT_EQ(m_batch->NewLocationError().toStdString(), "Could not create the location: Name taken");
  EXPECT_EQ(m_account.LocationList.size(), 1u);
}

// "Create…" has two paths: a row without a location gets the overlay and no question, while a row
// lacking just its equipment gets a confirmation and then the request.
TEST_F(BatchRecordsTest, CreateAsksThenMakesTheEquipmentAndUsesTheListedRecordOfTheSameId) {
  AddFrames("M31", 6, Joined(kWideRig, kHillSite));
  Rebuild();
  const BatchGroupRowPtr row = RowOf("M31");

  // Without a location the overlay opens for the row.
  m_batch->CreateRecordsCommand()->execute(QVariant::fromValue<QObject*>(row.get()));
  EXPECT_TRUE(m_batch->IsNewLocationVisible());
  EXPECT_EQ(m_batch->NewLocationRows(), std::vector<BatchGroupRowPtr>{row});
  EXPECT_EQ(m_confirms, 0);
  m_batch->CancelNewLocation();

  // Any listed location will do here; it leaves the equipment as the one record still to be made.
  row->SetSelectedLocation(m_account.LocationList[0]);
  ASSERT_TRUE(row->CanCreate());
  // The service answers with a record the account lists already.
  const auto listed = GearRecord(31, "Askar FRA400", "QHY268M", 400, 3.76);
  m_account.EquipmentList.push_back(listed);
  Fake().Answer(EquipmentAnswer(31));
  m_batch->CreateRecordsCommand()->execute(QVariant::fromValue<QObject*>(row.get()));
  EXPECT_EQ(m_confirmTitle.toStdString(), "Create this record in Corvane?");
  EXPECT_EQ(m_confirmMessage.toStdString(),
            "Equipment \"Askar FRA400 400mm QHY268M\": Askar FRA400, QHY268M, 400 mm, 3.76 µm pixels\n\n"
            "For M31 (6 frames), from their FITS headers.");
  // The command returns before the answer is in, so the test waits until the group is no longer
  // marked as being created.
  ASSERT_TRUE(WaitUntil([&] { return !m_batch->IsCreatingRecords(row->Group()->Identity()); }));

  // Compares pointers: the row must hold the object already in the account's list, not a second
  // one built from the answer. The list therefore stays at two records.
  EXPECT_EQ(RowOf("M31")->SelectedEquipment(), listed);
  EXPECT_EQ(m_account.EquipmentList.size(), 2u);
  EXPECT_FALSE(RowOf("M31")->Group()->NeedsNewEquipment);
  EXPECT_EQ(RowOf("M31")->Status().toStdString(), "");
  const auto sent = RequestsTo(kEquipmentsPath);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["json"],
            json({{"name", "Askar FRA400 400mm QHY268M"}, {"telescope", "Askar FRA400"}, {"camera", "QHY268M"},
                  {"telescopeFocalLength", 400}, {"pixelSize", 3.76}, {"sensorWidth", 23.51}}));
}

// A failed request ends up as the row's status text, and the row can be tried again.
TEST_F(BatchRecordsTest, ARefusedEquipmentIsTheRowsStatus) {
  AddFrames("M31", 6, Joined(kWideRig, kHillSite));
  Rebuild();
  const BatchGroupRowPtr row = RowOf("M31");
  row->SetSelectedLocation(m_account.LocationList[0]);
  Fake().Answer({{"path", kEquipmentsPath}, {"status", 500}, {"body", "database down"}});
  QCoro::waitFor(m_batch->CreateRecordsAsync(row));
  EXPECT_EQ(row->Status().toStdString(), "The server returned 500 InternalServerError: database down");
  EXPECT_EQ(row->SelectedEquipment(), nullptr);
  EXPECT_TRUE(row->CanCreate());
}

// While a group's records are being made, further calls for it must neither ask nor send. Without
// that, the second queued answer would be used and the account would hold the equipment twice.
TEST_F(BatchRecordsTest, ASecondCreateDuringADelayedAnswerSendsNothingMore) {
  AddFrames("M31", 6, Joined(kWideRig, kHillSite));
  Rebuild();
  const BatchGroupRowPtr row = RowOf("M31");
  row->SetSelectedLocation(m_account.LocationList[0]);
  Fake().Answer(EquipmentAnswer(40, 0.3));
  Fake().Answer(EquipmentAnswer(41));  // what a second request would get

  m_batch->CreateRecords(row);
  ASSERT_TRUE(WaitUntil([] { return !RequestsTo(kEquipmentsPath).empty(); }));
  EXPECT_FALSE(row->CanCreate());
  EXPECT_EQ(row->Status().toStdString(), "Creating…");
  m_batch->CreateRecords(row);
  m_batch->CreateRecordsCommand()->execute(QVariant::fromValue<QObject*>(row.get()));
  // Just the first call asked; the direct call and the command both stopped before the question.
  EXPECT_EQ(m_confirms, 1);

  ASSERT_TRUE(WaitUntil([&] { return !m_batch->IsCreatingRecords(row->Group()->Identity()); }));
  EXPECT_EQ(RequestsTo(kEquipmentsPath).size(), 1u);
  EXPECT_EQ(row->SelectedEquipment()->Id, 40);
  EXPECT_EQ(row->Status().toStdString(), "");
}

// The pending creation has to find its row by identity when the answer comes. Holding on to the
// old row object would put the record on a row that is no longer in the table.
TEST_F(BatchRecordsTest, ARegroupWhileCreateWaitsPutsTheRecordOnTheRebuiltRow) {
  AddFrames("M31", 6, Joined(kWideRig, kHillSite));
  Rebuild();
  const BatchGroupRowPtr before = RowOf("M31");
  before->SetSelectedLocation(m_account.LocationList[0]);
  Fake().Answer(EquipmentAnswer(40, 0.2));
  m_batch->CreateRecords(before);
  ASSERT_TRUE(WaitUntil([] { return !RequestsTo(kEquipmentsPath).empty(); }));

  Rebuild();
  const BatchGroupRowPtr after = RowOf("M31");
  ASSERT_NE(after, before);
  EXPECT_EQ(after->Status().toStdString(), "Creating…");  // copied by the rebuild
  EXPECT_FALSE(after->CanCreate());

  // The rebuilt row has the same identity as the old one, so it can be used to wait for the
  // creation that the old row started.
  ASSERT_TRUE(WaitUntil([&] { return !m_batch->IsCreatingRecords(after->Group()->Identity()); }));
  EXPECT_EQ(after->SelectedEquipment()->Id, 40);
  EXPECT_EQ(after->SelectedLocation(), m_account.LocationList[0]);
  EXPECT_EQ(after->Status().toStdString(), "");
  EXPECT_TRUE(after->IsReady());
}

TEST_F(BatchRecordsTest, ARegroupWhileTheOverlayCreatesCountsTheRowsThatGotTheLocation) {
  AddFrames("M31", 6, Joined(kWideRig, kHillSite));
  AddFrames("M33", 5, Joined(kWideRig, kHillSite));
  Rebuild();
  Fake().Answer(LocationAnswer(21, "Hill", 0.2));
  m_batch->OpenNewLocation({RowOf("M31"), RowOf("M33")});
  m_batch->SetNewLocationAlsoEquipment(false);
  // Started without waiting, so that the test can regroup while the request is pending.
  FireAndForget(m_batch->CreateNewLocationAsync());
  // The flag must be set as soon as the call returns; if it were set later, the wait for it to
  // clear could end before the creation had begun.
  ASSERT_TRUE(m_batch->IsCreatingLocation());
  ASSERT_TRUE(WaitUntil([] { return !RequestsTo(kLocationsPath).empty(); }));

  // One of the two rows the overlay was opened for is gone when the answer arrives, so the status
  // must speak of 1 row and not of 2.
  RemoveFrames("M33");
  Rebuild();
  // Fetched before the answer is in: the location has to reach this new row without another
  // rebuild.
  const BatchGroupRowPtr rebuilt = RowOf("M31");
  ASSERT_TRUE(WaitUntil([&] { return !m_batch->IsCreatingLocation(); }));
  EXPECT_EQ(rebuilt->SelectedLocation()->Id, 21);
  EXPECT_FALSE(rebuilt->Group()->NeedsNewLocation);
  EXPECT_EQ(m_batch->UploadStatus().toStdString(), "Created location \"Hill\" and assigned it to 1 row.");
  EXPECT_FALSE(m_batch->IsNewLocationVisible());
}

// Site "A" with target "B|C" and site "A|B" with target "C": keys that read
// alike. "Create…" on the first makes its location for it alone; the other
// row neither waits on that creation nor gets the other site's location.
TEST_F(BatchRecordsTest, CreateOnOneOfTwoGroupsWhoseKeysReadAlikeReachesThatRowOnly) {
  // Far apart, so matching again after the creation gives the second row
  // nothing either.
  const Keywords siteA = {{"OBSERVAT", "A"}, {"SITELAT", "47.2613"}, {"SITELONG", "11.3936"}};
  const Keywords siteAB = {{"OBSERVAT", "A|B"}, {"SITELAT", "-20.5"}, {"SITELONG", "150.25"}};
  // As both keys begin "A|B|C|" and the rig is the same, a creation tracked by key would mark the
  // two rows as busy together.
  AddFrames("B|C", 6, Joined(kWideRig, siteA));
  AddFrames("C", 7, Joined(kWideRig, siteAB));
  Rebuild();
  const BatchGroupRowPtr first = RowOf("B|C");
  const BatchGroupRowPtr second = RowOf("C");
  ASSERT_EQ(first->Group()->Key, second->Group()->Key);
  ASSERT_TRUE(first->NeedsLocationCreate());
  ASSERT_TRUE(second->NeedsLocationCreate());
  // The delay gives time to look at both rows while the first one's location is still being made.
  Fake().Answer(LocationAnswer(21, "A", 0.3));
  Fake().Answer(EquipmentAnswer(31));

  QCoro::Task<> create = m_batch->CreateRecordsAsync(first);
  ASSERT_TRUE(WaitUntil([] { return !RequestsTo(kLocationsPath).empty(); }));
  EXPECT_EQ(first->Status().toStdString(), "Creating…");
  EXPECT_FALSE(first->CanCreate());
  // The second row shows no progress and can still be created, though its key equals that of the
  // busy one.
  EXPECT_EQ(second->Status().toStdString(), "");
  EXPECT_TRUE(second->CanCreate());
  QCoro::waitFor(std::move(create));

  EXPECT_EQ(first->SelectedLocation()->Id, 21);
  EXPECT_EQ(first->SelectedEquipment()->Id, 31);
  EXPECT_EQ(first->Status().toStdString(), "");
  EXPECT_EQ(second->SelectedLocation(), nullptr);
  // The second row's own need for a location stays open, and the single location request below
  // shows that none was made for it.
  EXPECT_TRUE(second->Group()->NeedsNewLocation);
  EXPECT_EQ(RequestsTo(kLocationsPath).size(), 1u);
}

}  // namespace
