// A group's records are built on a worker while the window stays free: a
// frame whose file is a pipe is sent without waiting for it, and changes made
// while the build is awaited are weighed when it is taken up.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <cctype>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "UploadTestSupport.h"

using namespace Brannic::App;
using namespace Corvane::Test;
using nlohmann::json;

namespace {

class UploadRecordsWorkerTest : public UploadTabTest {};

// A frame whose file was replaced by a pipe: its record is built without
// waiting for anyone to write to the pipe, and without a checksum, since
// nothing of a pipe is read. (The upload's own time limit ends the test
// should the build wait.)
TEST_F(UploadRecordsWorkerTest, AFrameThatIsAPipeIsSentWithoutWaitingForIt) {
  TempDir dir;
  const std::string pipe = dir.File("M31_0001.fits");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  Show({LightFrame(pipe, {{"OBJECT", "M31"},
                          {"DATE-OBS", "2025-09-14T23:10:00"},
                          {"RA", "10.6847"},
                          {"DEC", "41.2690"}})});
  Row(QStringLiteral("M31"))->SetIsIncluded(true);  // one frame: unticked by default
  Fake().Answer(BulkAnswer({{"success", true}, {"received", 1}, {"failed", 0}}));

  Upload();

  const auto row = Row(QStringLiteral("M31"));
  EXPECT_EQ(row->Status(), "Uploaded 1 frames.");
  const std::vector<json> sent = Requests(kBulkPath);
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0]["ndjson"].size(), 1u);
  const json& record = sent[0]["ndjson"][0]["imageMetaDataRecord"];
  EXPECT_EQ(record["FilePath"], pipe);
  EXPECT_TRUE(!record.contains("Checksum") || record["Checksum"].is_null()) << record.dump();
  EXPECT_TRUE(std::filesystem::is_fifo(pipe));
}

// A group's records take as long as its files take to read, and the window
// is free meanwhile: the account's lists may be reloaded, or another account
// signed in, before the records are ready. The change comes while the upload
// awaits the build (StartUpload returns at that suspension), before the UI
// thread takes the records up.
struct ChangeDuringBuild {
  const char* name;
  // What happens while the records are built; null: nothing.
  std::function<void(TestAccount&)> change;
  // The Id of the row's location after the change (0: none).
  qint64 locationAfter;
  // The row's status afterwards.
  std::string status;
  bool uploaded;
};

void PrintTo(const ChangeDuringBuild& c, std::ostream* out) { *out << c.name; }

// The frame's rig and site, and records of another account ("bob") that
// match them.
const Keywords kRigAndSite = {{"TELESCOP", "RedCat 51"}, {"INSTRUME", "ZWO ASI2600MC Pro"}, {"FOCALLEN", "250"},
                              {"XPIXSZ", "3.76"}, {"SITELAT", "52.2297"}, {"SITELONG", "21.0122"}};
const LocationPtr kBobsSite = SiteRecord(70, "Bob's yard", 52.23, 21.01);
const EquipmentPtr kBobsRig = GearRecord(90, "RedCat 51", "ZWO ASI2600MC Pro", 250, 3.76);

const std::string kSignInChanged = Brannic::App::ViewModels::BatchViewModel::kSignInChanged;

class UploadChangeDuringBuildTest : public UploadTabTest, public testing::WithParamInterface<ChangeDuringBuild> {};

TEST_P(UploadChangeDuringBuildTest, TheGroupGoesOnlyUnderTheSameAccountWithBothChoices) {
  TempDir dir;
  const std::string frame = dir.File("M31_0001.fits");
  WriteBytes(frame, std::vector<unsigned char>(2880, ' '));
  Show({LightFrame(frame, Joined(kRigAndSite, {{"OBJECT", "M31"},
                                              {"DATE-OBS", "2025-09-14T23:10:00"},
                                              {"RA", "10.6847"},
                                              {"DEC", "41.2690"}}))});
  const RowPtr row = Row(QStringLiteral("M31"));
  row->SetIsIncluded(true);  // one frame: unticked by default
  Fake().Answer(BulkAnswer({{"success", true}, {"received", 1}, {"failed", 0}}));

  StartUpload();
  ASSERT_EQ(row->Status(), "Uploading 1 frames…") << "the upload awaits the build";
  if (GetParam().change) GetParam().change(m_account);
  EXPECT_EQ(row->SelectedLocation() ? row->SelectedLocation()->Id : 0, GetParam().locationAfter);
  WaitForUpload();

  EXPECT_EQ(row->Status().toStdString(), GetParam().status);
  EXPECT_EQ(Requests(kBulkPath).size(), GetParam().uploaded ? 1u : 0u);
  EXPECT_EQ(row->Group()->Frames[0]->IsSynced(), GetParam().uploaded);
  EXPECT_EQ(LedgerRows().size(), GetParam().uploaded ? 1u : 0u);
  EXPECT_EQ(Batch().UploadStatus(),
            GetParam().uploaded ? "Uploaded 1 group." : "Nothing uploaded - 1 group failed, see its row.");
  EXPECT_FALSE(Batch().IsUploading());
}

INSTANTIATE_TEST_SUITE_P(
    Changes, UploadChangeDuringBuildTest,
    testing::Values(
        ChangeDuringBuild{"nothing changes", nullptr, 7, "Uploaded 1 frames.", true},
        ChangeDuringBuild{"another account's lists arrive, matching the row",
                          [](TestAccount& account) {
                            account.SignIn(QStringLiteral("bob"));
                            account.m_locations = {kBobsSite};
                            account.m_equipment = {kBobsRig};
                            emit account.listsChanged();
                          },
                          70, kSignInChanged, false},
        ChangeDuringBuild{"the same account's lists arrive without the chosen location",
                          [](TestAccount& account) {
                            account.m_locations = {SiteRecord(8, "Far away", -33.9, 18.4)};
                            emit account.listsChanged();
                          },
                          0, "Not assigned.", false},
        ChangeDuringBuild{"another account's lists arrive without either record",
                          [](TestAccount& account) {
                            account.SignIn(QStringLiteral("bob"));
                            account.m_locations = {};
                            account.m_equipment = {};
                            emit account.listsChanged();
                          },
                          0, kSignInChanged, false},
        ChangeDuringBuild{"another account signs in, its lists not loaded yet",
                          [](TestAccount& account) { account.SignIn(QStringLiteral("bob")); }, 7, kSignInChanged,
                          false},
        ChangeDuringBuild{"signed out",
                          [](TestAccount& account) {
                            account.SignOut();
                            account.m_locations = {};
                            account.m_equipment = {};
                            emit account.listsChanged();
                          },
                          7, kSignInChanged, false}),
    [](const testing::TestParamInfo<ChangeDuringBuild>& info) {
      std::string name;
      for (const char c : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// The rows keep their choices when the user signs out; signed in again as
// someone else, whose lists have not come yet, the rows still hold the first
// account's records: they are not sent under the new token.
TEST_F(UploadRecordsWorkerTest, RowsHoldingAnotherAccountsRecordsAreNotSent) {
  Show({LightFrame("/night/M31_0001.fits",
                   {{"OBJECT", "M31"}, {"DATE-OBS", "2025-09-14T23:10:00"}, {"RA", "10.6847"}, {"DEC", "41.2690"}})});
  const RowPtr row = Row(QStringLiteral("M31"));
  row->SetIsIncluded(true);
  m_account.SignOut();
  m_account.m_locations = {};
  m_account.m_equipment = {};
  emit m_account.listsChanged();
  m_account.SignIn(QStringLiteral("bob"));
  ASSERT_EQ(row->SelectedLocation(), m_location) << "signed out, the rows keep their choices";

  Upload();

  EXPECT_EQ(row->Status().toStdString(), kSignInChanged);
  EXPECT_TRUE(Fake().Requests().empty());

  // Bob's lists arrive and the row takes his records: now it goes up.
  m_account.m_locations = {kBobsSite};
  m_account.m_equipment = {kBobsRig};
  emit m_account.listsChanged();
  row->SetSelectedLocation(kBobsSite);
  row->SetSelectedEquipment(kBobsRig);
  Fake().Answer(BulkAnswer({{"success", true}, {"received", 1}, {"failed", 0}}));
  Upload();
  EXPECT_EQ(row->Status(), "Uploaded 1 frames.");
  const auto sent = Requests(kBulkPath);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["query"], "location=70&equipment=90");
}

}  // namespace
