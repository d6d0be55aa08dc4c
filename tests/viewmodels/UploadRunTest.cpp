/*
 * Drives the batch view model through upload runs against a fake service whose answers are queued
 * beforehand. A test shows scanned frames, queues the answers, runs the upload, and then compares
 * four views of the outcome: the requests the fake received, the row texts, the sync notes of the
 * frames and the lines of the upload ledger. Staging polls can be held on a test clock, so a test
 * can regroup rows, change the account or move time between two polls. Answers must be queued
 * before the upload starts, and a second run in one test resets the fake first so that its request
 * counts start again. The last test needs no service: it feeds tallies straight to the function
 * that words the run's closing text.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include <QSignalSpy>

#include "UploadTestSupport.h"
#include "sessions/UploadLedger.h"

using namespace Brannic::App;
using namespace Corvane::Test;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// The two sync notes decide what the next run sends: frames noted "synced" are skipped, and a
// group made up of them ends as "Nothing new to upload."; frames noted "light" are sent.
const QString kSynced = QStringLiteral("synced");
const QString kLight = QStringLiteral("light");

// The file of a record, relative to the fixture folder.
std::string RelativeFile(const json& record) {
  // The path must contain the marker, as the result of the search is not checked. A path ending in
  // "upload_run/M31/a.fits" gives "M31/a.fits", the form of key that Expected() is looked up with.
  const std::string path = record["imageMetaDataRecord"]["FilePath"];
  const std::string marker = "upload_run/";
  return path.substr(path.find(marker) + marker.size());
}

}  // namespace

// Adds what the upload tests share: the expected ledger lines and notes of a row, the usual
// accepting answer, and the step that lets one held staging wait end.
class UploadRunTest : public UploadTabTest {
 protected:
  // The ledger rows the frames of `row` give: "ann|file|size|DATE-OBS|target".
  static std::vector<std::string> LedgerRowsOf(const std::string& account, const RowPtr& row) {
    // The lines come in frame order within one group. A test that joins several groups has to sort
    // the joined list before comparing it with the ledger.
    std::vector<std::string> rows;
    for (const FrameRowPtr& frame : row->Group()->Frames) {
      rows.push_back(account + "|" + UploadLedger::Key(*frame).toStdString() + "|" +
                     row->Group()->Target.toStdString());
    }
    return rows;
  }

  // Gives one note per frame, in frame order, so comparing the list with All() checks the number
  // of frames as well as their notes.
  static std::vector<QString> SyncNotes(const RowPtr& row) {
    std::vector<QString> notes;
    for (const FrameRowPtr& frame : row->Group()->Frames) notes.push_back(frame->SyncNote());
    return notes;
  }

  // Five is the frame count of the M31 and NGC7000 groups. IC1396 without its refused frame has
  // four, so that check builds its own list.
  static std::vector<QString> All(const QString& note) { return std::vector<QString>(5, note); }

  // Waits until a staging wait is held and lets it end.
  void ReleaseStagingWait() {
    // Waits for exactly one held wait, which suits a run with a single batch. With two batches
    // both waits can be held at once, and such a test waits for 2 and releases them itself.
    WaitFor([this] { return m_account.m_clock->Held() == 1; });
    m_account.m_clock->ReleaseHeld();
  }

  // The answer of a service that took all frames. The counts are fixed at five whatever the group
  // sent. A null batchId leaves the field out, which gives the client nothing to poll, so the run
  // ends with the upload.
  static json Accepted(const char* batchId) {
    json body = {{"success", true}, {"received", 5}, {"staged", 5}, {"failed", 0}};
    if (batchId != nullptr) body["batchId"] = batchId;
    return body;
  }
};

TEST_F(UploadRunTest, TwoGroupsGoUpAsTheRecordsOfTheirFramesAndAreFiled) {
  // Covers the cleaning of the label text: spaces are trimmed, empty entries dropped, and a repeat
  // that differs only in case is dropped in favour of the first spelling. The result checked below
  // is "widefield", "Ha".
  m_account.m_labels = QStringLiteral(" widefield, Ha ,WIDEFIELD,,");
  Show(Frames({"M31", "NGC7000"}));
  ASSERT_EQ(Batch().Groups().size(), 2u);
  // The final 2 makes the one staging answer serve two polls, one for each batch.
  Fake().Answer(json::array(
      {BulkAnswer(Accepted("b-1")), BulkAnswer(Accepted("b-2")), Staging(5, {{"completed", 5}}, 2)}));

  Upload();

  // One gzip NDJSON request per group, in table order, as Python reads it.
  const auto uploads = Requests(kBulkPath);
  ASSERT_EQ(uploads.size(), 2u);
  std::set<std::string> files;
  for (std::size_t g = 0; g < uploads.size(); ++g) {
    SCOPED_TRACE(g);
    const RowPtr& row = Batch().Groups()[g];
    const json& upload = uploads[g];
    // Both groups go out under the same location and equipment, because these belong to the run's
    // choice and not to a single group.
    EXPECT_EQ(upload["query"], "location=7&equipment=9");
    ASSERT_TRUE(upload["ndjsonError"].is_null()) << upload["ndjsonError"];
    ASSERT_EQ(upload["ndjson"].size(), row->Group()->Frames.size());
    for (std::size_t i = 0; i < upload["ndjson"].size(); ++i) {
      const json& record = upload["ndjson"][i];
      const std::string file = RelativeFile(record);
      SCOPED_TRACE(file);
      // Records must follow the order of the frames in the group, since record i is compared with
      // frame i.
      EXPECT_EQ(record["imageMetaDataRecord"]["FilePath"], row->Group()->Frames[i]->Result().Path);
      // hashlib's SHA-256 of the first 51,200 bytes of a larger file.
      EXPECT_GT(Expected()[file]["size"].get<int>(), 51200);
      EXPECT_EQ(record["Checksum"], Expected()[file]["sha256"]);
      EXPECT_EQ(record["acquisitionMetaDataRecord"]["TargetName"], row->Group()->Target.toStdString());
      EXPECT_EQ(record["labels"], json::array({"widefield", "Ha"}));
      files.insert(file);
    }
  }
  // Two groups of five frames. The set drops repeats, so a frame sent twice in place of another
  // would leave fewer than 10 names.
  EXPECT_EQ(files.size(), 10u);

  // One poll per batch, each filed at its first answer.
  std::multiset<std::string> polled;
  // A multiset keeps repeats, so a batch polled twice would show, while the order in which the two
  // batches are polled does not matter.
  for (const json& poll : Requests(kStagingPath)) polled.insert(poll["query"]);
  EXPECT_EQ(polled, (std::multiset<std::string>{"batchId=b-1", "batchId=b-2"}));
  // The wait comes before the first poll too, hence two waits of 3 s for two batches that were
  // each filed at their first answer.
  EXPECT_EQ(std::count(m_account.m_clock->Delays.begin(), m_account.m_clock->Delays.end(), 3000ms), 2);

  std::vector<std::string> ledger;
  for (const RowPtr& row : Batch().Groups()) {
    SCOPED_TRACE(row->Group()->Target.toStdString());
    EXPECT_EQ(row->Status(), "Uploaded 5 and filed on Corvane.");
    EXPECT_EQ(SyncNotes(row), All(kSynced));
    EXPECT_FALSE(row->StagingFailed());
    const auto rows = LedgerRowsOf("ann", row);
    ledger.insert(ledger.end(), rows.begin(), rows.end());
  }
  // The lines were gathered in table order, group after group; sorting takes that order out of the
  // comparison.
  std::sort(ledger.begin(), ledger.end());
  EXPECT_EQ(LedgerRows(), ledger);
  EXPECT_EQ(Batch().UploadStatus(), "Uploaded 2 groups and filed on Corvane.");
  EXPECT_FALSE(Batch().IsUploading());

  // The rig's equipment is remembered in the settings file.
  const std::string identity = Batch().Groups()[0]->Group()->GearIdentity.toStdString();
  ASSERT_FALSE(identity.empty());
  // The number kept is the equipment id sent in the query, stored under the gear identity of the
  // group. Two groups leave a single entry here.
  EXPECT_EQ(SettingsFile()["GearEquipment"], json({{identity, 9}}));
}

TEST_F(UploadRunTest, FailedFramesInTheResponseMarkAndRecordNothing) {
  Show(Frames({"M31"}));
  // The answer claims success and carries a batch id, yet reports 2 failures. The failure count
  // decides: nothing is marked, recorded, remembered or polled. The answer does not name the
  // failed frames, so all five have to count as not uploaded.
  Fake().Answer(BulkAnswer({{"success", true}, {"batchId", "b-9"}, {"received", 5}, {"failed", 2}}));

  Upload();

  const RowPtr row = Row(QStringLiteral("M31"));
  EXPECT_EQ(row->Status(), "Uploaded 5 frames (2 failed).");
  EXPECT_EQ(SyncNotes(row), All(kLight));
  EXPECT_TRUE(LedgerRows().empty());
  EXPECT_TRUE(Requests(kStagingPath).empty());
  EXPECT_TRUE(m_settings.GearEquipment.isEmpty());
  EXPECT_EQ(Batch().UploadStatus(), "Nothing uploaded - 1 group failed, see its row.");

  // The next run sends every frame of the group again.
  Fake().Reset();
  // The rows are not shown anew, so this run depends on the notes the failed run left: had any
  // frame been marked, fewer than five records would go out.
  Fake().Answer(BulkAnswer(Accepted(nullptr)));
  Upload();
  const auto again = Requests(kBulkPath);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0]["ndjson"].size(), 5u);
  EXPECT_EQ(row->Status(), "Uploaded 5 frames.");
  EXPECT_EQ(SyncNotes(row), All(kSynced));
}

TEST_F(UploadRunTest, ARateLimitedUploadIsSentAgainAfterTheWait) {
  Show(Frames({"M31"}));
  Fake().Answer(json::array({BulkAnswer(json::object(), 429), BulkAnswer(Accepted(nullptr))}));

  Upload();

  const auto uploads = Requests(kBulkPath);
  ASSERT_EQ(uploads.size(), 2u);
  // Equal hashes show that the second request repeats the first one's content.
  EXPECT_EQ(uploads[1]["sha256"], uploads[0]["sha256"]);
  // The list holds the rate limit wait and nothing else: without a batch id there is no 3 s
  // staging wait.
  EXPECT_EQ(m_account.m_clock->Delays, std::vector<std::chrono::milliseconds>{2000ms});
  const RowPtr row = Row(QStringLiteral("M31"));
  EXPECT_EQ(row->Status(), "Uploaded 5 frames.");
  EXPECT_EQ(SyncNotes(row), All(kSynced));
  EXPECT_EQ(LedgerRows(), LedgerRowsOf("ann", row));
  // No batch id: nothing to follow.
  EXPECT_TRUE(Requests(kStagingPath).empty());
  EXPECT_EQ(Batch().UploadStatus(), "Uploaded 1 group.");
}

TEST_F(UploadRunTest, APollFollowsTheFilingEveryThreeSecondsUntilItEnds) {
  // Held waits stop the run before each poll, which lets the test read the texts in between.
  // Without this the polls would run through to the end.
  m_account.m_clock->HoldStagingWaits = true;
  Show(Frames({"M31"}));
  // One upload answer, then four poll answers: 2 of 5 filed, an empty one, 4 of 5, and 5 of 5. The
  // null answer must neither end the poll nor count as a failure.
  Fake().Answer(json::array({BulkAnswer(Accepted("b-1")),
                             Staging(5, {{"completed", 2}, {"pending", 3}}),
                             {{"path", kStagingPath}, {"json", nullptr}},
                             Staging(5, {{"completed", 4}, {"processing", 1}}),
                             Staging(5, {{"completed", 5}, {"failed", 0}})}));
  const RowPtr row = Row(QStringLiteral("M31"));

  // Returns while the run is still going, unlike Upload(), after which the tests read final
  // results. WaitForUpload() later sees the run to its end.
  StartUpload();
  EXPECT_TRUE(Batch().IsUploading());
  EXPECT_FALSE(Batch().UploadReadyCommand()->CanExecute());
  ReleaseStagingWait();
  // A newly held wait proves that the poll before it was answered and handled, so the row text can
  // be read without a race.
  WaitFor([&] { return m_account.m_clock->Held() == 1; });
  EXPECT_EQ(row->Status(), "Uploaded 5 - Corvane has filed 2 of 5.");
  // The groups are sent, the run goes on with its poll: the button stays off.
  EXPECT_FALSE(Batch().IsUploading());
  EXPECT_FALSE(Batch().UploadReadyCommand()->CanExecute());
  EXPECT_EQ(Batch().UploadStatus(),
            "Uploaded 1 group - Corvane is still filing 1 of them into your projects; you can carry on meanwhile.");

  ReleaseStagingWait();  // an empty answer: poll again
  ReleaseStagingWait();
  WaitFor([&] { return m_account.m_clock->Held() == 1; });
  EXPECT_EQ(row->Status(), "Uploaded 5 - Corvane has filed 4 of 5.");
  ReleaseStagingWait();
  WaitForUpload();

  EXPECT_EQ(row->Status(), "Uploaded 5 and filed on Corvane.");
  // One poll per released wait, four in all, including the one with the empty answer.
  EXPECT_EQ(Requests(kStagingPath).size(), 4u);
  for (const json& poll : Requests(kStagingPath)) EXPECT_EQ(poll["query"], "batchId=b-1");
  EXPECT_EQ(Batch().UploadStatus(), "Uploaded 1 group and filed on Corvane.");
  EXPECT_TRUE(Batch().UploadReadyCommand()->CanExecute());
}

TEST_F(UploadRunTest, APollThatReportsFailedFramesPutsTheWholeBatchBack) {
  Show(Frames({"M31"}));
  // 4 completed and 1 failed make up all 5 frames, so nothing is left pending and the first poll
  // is also the last.
  Fake().Answer(json::array({BulkAnswer(Accepted("b-1")), Staging(5, {{"completed", 4}, {"failed", 1}})}));

  Upload();

  const RowPtr row = Row(QStringLiteral("M31"));
  EXPECT_EQ(row->Status(),
            "Uploaded 5 - Corvane has filed 4 of 5, 1 failed. Upload again to retry the failed frames.");
  EXPECT_TRUE(row->StagingFailed());
  // The staging answer gives counts, not names, so it cannot be known which frame failed. The
  // whole batch goes back to "light" and leaves the ledger, and the next run sends all five.
  EXPECT_EQ(SyncNotes(row), All(kLight));
  EXPECT_TRUE(LedgerRows().empty()) << "filed frames leave the ledger too";
  EXPECT_EQ(Batch().UploadStatus(),
            "Uploaded 1 group; 1 had frames Corvane could not file - upload again to retry them.");
}

TEST_F(UploadRunTest, APollEndsOnAnErrorOrAfterThirtyMinutes) {
  {
    SCOPED_TRACE("error");
    Show(Frames({"M31"}));
    Fake().Answer(json::array({BulkAnswer(Accepted("b-1")),
                               {{"path", kStagingPath}, {"status", 500}, {"body", "down for maintenance"}}}));
    Upload();
    const QString status = Row(QStringLiteral("M31"))->Status();
    // Only the beginning and the end of the text are fixed here; the words between them come from
    // the error.
    EXPECT_TRUE(status.startsWith(QStringLiteral("Uploaded 5 frames. (staging poll failed: The server returned 500")))
        << status.toStdString();
    EXPECT_TRUE(status.endsWith(QStringLiteral(")"))) << status.toStdString();
    EXPECT_EQ(Requests(kStagingPath).size(), 1u) << "no further polls";
    // Nothing said the frames were filed: the run does not say so either.
    EXPECT_EQ(Batch().UploadStatus(), "Uploaded 1 group; Corvane's filing of 1 could not be confirmed - see its row.");
  }
  {
    SCOPED_TRACE("thirty minutes");
    // Clears the first half's requests, so the poll count below belongs to this half alone.
    Fake().Reset();
    Show(Frames({"NGC7000"}));
    // Set only now, because the first half runs without anyone to release its waits.
    m_account.m_clock->HoldStagingWaits = true;
    // Ten answers are ready though two polls are expected, so a poll past the limit would be
    // answered and counted instead of failing for want of an answer.
    Fake().Answer(json::array({BulkAnswer(Accepted("b-2")), Staging(5, {{"pending", 5}}, 10)}));
    StartUpload();
    ReleaseStagingWait();
    WaitFor([&] { return m_account.m_clock->Held() == 1; });
    // The next poll comes 3 s later, exactly at the limit: no poll after it.
    m_account.m_clock->Advance(30min - 6s);
    ReleaseStagingWait();
    WaitForUpload();
    // Rows are found by target name, which has a space here, while Frames() takes the folder name
    // without one.
    EXPECT_EQ(Row(QStringLiteral("NGC 7000"))->Status(),
              "Uploaded 5 - Corvane has filed 0 of 5. (staging still running after 30 minutes)");
    EXPECT_EQ(Requests(kStagingPath).size(), 2u);
    EXPECT_EQ(Batch().UploadStatus(), "Uploaded 1 group; Corvane's filing of 1 could not be confirmed - see its row.");
  }
}

TEST_F(UploadRunTest, FailedFramesAreForgottenUnderTheAccountThatSentThem) {
  m_account.m_clock->HoldStagingWaits = true;
  Show(Frames({"M31"}));
  const RowPtr row = Row(QStringLiteral("M31"));
  json failing = Staging(5, {{"completed", 3}, {"failed", 2}});
  // Keeps the answer back for a moment, so that the sign-in below can fall between the request and
  // its answer.
  failing["delay"] = 0.5;
  Fake().Answer(json::array({BulkAnswer(Accepted("b-1")), failing}));

  StartUpload();
  ReleaseStagingWait();
  // Frames are recorded as soon as the upload is accepted, before any poll. A later failure
  // therefore has lines to remove.
  ASSERT_EQ(LedgerRows(), LedgerRowsOf("ann", row));
  // Another user signs in on the same service while the answer is on its way.
  WaitFor([] { return Requests(kStagingPath).size() == 1; });
  // Must come after the request was seen: a sign-in during the wait before it would stop the poll,
  // which is the case of the next test. Here the answer still arrives and has to be applied to
  // ann's lines although bob is now the current user.
  m_account.SignIn(QStringLiteral("bob"));
  WaitForUpload();

  EXPECT_TRUE(LedgerRows().empty()) << "ann's frames would otherwise count as uploaded and never be sent again";
  EXPECT_EQ(SyncNotes(row), All(kLight));
  const auto polls = Requests(kStagingPath);
  ASSERT_EQ(polls.size(), 1u);
  // The poll carried the token of the account that sent the batch.
  EXPECT_NE(std::find(polls[0]["headers"].begin(), polls[0]["headers"].end(),
                      json::array({"Authorization", "Bearer tok-ann"})),
            polls[0]["headers"].end());
}

TEST_F(UploadRunTest, APollStopsOnceAnotherAccountSignsIn) {
  m_account.m_clock->HoldStagingWaits = true;
  Show(Frames({"M31"}));
  const RowPtr row = Row(QStringLiteral("M31"));
  // A good staging answer is queued although no poll may be sent. If one went out, it would
  // succeed and turn the row text into "filed".
  Fake().Answer(json::array({BulkAnswer(Accepted("b-1")), Staging(5, {{"completed", 5}})}));

  StartUpload();
  // ReleaseStagingWait() does not fit here, since the sign-in has to happen between the wait being
  // held and its release.
  WaitFor([&] { return m_account.m_clock->Held() == 1; });
  m_account.SignIn(QStringLiteral("bob"));
  m_account.m_clock->ReleaseHeld();
  WaitForUpload();

  EXPECT_TRUE(Requests(kStagingPath).empty()) << "ann's batch is not asked about under bob's token";
  EXPECT_EQ(row->Status(), "Uploaded 5 frames. (no longer followed: the Corvane sign-in changed)");
  EXPECT_EQ(LedgerRows(), LedgerRowsOf("ann", row)) << "the service took them; nothing said they failed";
  EXPECT_EQ(Batch().UploadStatus(), "Uploaded 1 group; Corvane's filing of 1 could not be confirmed - see its row.");
}

TEST_F(UploadRunTest, ARateLimitedUploadIsNotSentAgainUnderAnotherAccount) {
  Show(Frames({"M31"}));
  const RowPtr row = Row(QStringLiteral("M31"));
  // The second answer would accept a repeated upload, so sending again under the wrong account
  // would show as a success and not pass unnoticed.
  Fake().Answer(json::array({BulkAnswer(json::object(), 429), BulkAnswer(Accepted(nullptr))}));
  // Bob signs in while the client waits out the rate limit.
  m_account.m_clock->OnDelay = [this](std::chrono::milliseconds wait) {
    if (wait == 2000ms) m_account.SignIn(QStringLiteral("bob"));
  };

  Upload();

  EXPECT_EQ(Requests(kBulkPath).size(), 1u) << "location 7 and equipment 9 are ann's";
  EXPECT_EQ(row->Status(), Sync::CorvaneClient::kSignInChanged);
  EXPECT_EQ(SyncNotes(row), All(kLight));
  EXPECT_TRUE(LedgerRows().empty());
  EXPECT_EQ(Batch().UploadStatus(), "Nothing uploaded - 1 group failed, see its row.");
}

TEST_F(UploadRunTest, ARowRebuiltDuringAnUploadShowsTheRunsTexts) {
  Show(Frames({"M31"}));
  const RowPtr before = Row(QStringLiteral("M31"));
  // The delay keeps the upload request open long enough for the regrouping below.
  Fake().Answer(json::array({json::object({{"path", kBulkPath}, {"json", Accepted("b-1")}, {"delay", 0.2}}),
                             Staging(5, {{"completed", 5}})}));

  StartUpload();
  EXPECT_EQ(before->Status(), "Uploading 5 frames…");
  // Regroup while the request is on its way: the new row copies the status.
  Batch().Rebuild();
  const RowPtr after = Row(QStringLiteral("M31"));
  // If the rebuild kept the same row object, the checks after it would prove nothing about
  // carrying texts over to a new row.
  ASSERT_NE(after, before);
  EXPECT_EQ(after->Status(), "Uploading 5 frames…");
  WaitForUpload();

  EXPECT_EQ(after->Status(), "Uploaded 5 and filed on Corvane.");
  // The run updates the row it started with as well as the one that replaced it, so a holder of
  // either sees the final text.
  EXPECT_EQ(before->Status(), "Uploaded 5 and filed on Corvane.");
  EXPECT_EQ(Batch().UploadStatus(), "Uploaded 1 group and filed on Corvane.");
}

TEST_F(UploadRunTest, RegroupingAndClearingDuringAPollLeaveTheRunWhole) {
  m_account.m_clock->HoldStagingWaits = true;
  Show(Frames({"M31", "NGC7000"}));
  Fake().Answer(json::array(
      {BulkAnswer(Accepted("b-1")), BulkAnswer(Accepted("b-2")), Staging(5, {{"completed", 4}, {"failed", 1}}, 2)}));
  // Kept by the test because the table is rebuilt and then emptied below, while the run still
  // reports to this row.
  const RowPtr first = Batch().Groups()[0];

  StartUpload();
  // Both batches must be waiting before the rows are replaced; otherwise one upload might still be
  // on its way when the regrouping happens.
  WaitFor([&] { return m_account.m_clock->Held() == 2; });
  Batch().Rebuild();
  // A new scan of the same files during the poll: new frame rows.
  Show(Frames({"M31", "NGC7000"}));
  // Looked up by target, since the rescan makes new row objects. The failure reported to the old
  // row must reach this one too.
  const RowPtr rescanned = Row(first->Group()->Target);
  EXPECT_EQ(SyncNotes(rescanned), All(kSynced)) << "marked from the ledger";
  m_account.m_clock->ReleaseHeld();
  WaitFor([&] { return first->StagingFailed(); });
  EXPECT_EQ(rescanned->Status(), first->Status());
  EXPECT_EQ(SyncNotes(rescanned), All(kLight)) << "the next run must send these frames again";
  // The scan is cleared while the other poll ends.
  Batch().SetFrames({});
  Batch().Rebuild();
  EXPECT_TRUE(Batch().Groups().empty());
  WaitForUpload();

  EXPECT_EQ(first->Status(),
            "Uploaded 5 - Corvane has filed 4 of 5, 1 failed. Upload again to retry the failed frames.");
  // Both groups are counted although the table is empty by now: the tally belongs to the run and
  // is not taken from the rows on show.
  EXPECT_EQ(Batch().UploadStatus(),
            "Uploaded 2 groups; 2 had frames Corvane could not file - upload again to retry them.");
}

TEST_F(UploadRunTest, ARescanKeepsUploadedFramesSyncedThroughTheLedger) {
  Show(Frames({"M31"}));
  Fake().Answer(BulkAnswer(Accepted(nullptr)));
  Upload();
  ASSERT_EQ(SyncNotes(Row(QStringLiteral("M31"))), All(kSynced));

  // A new scan makes new frame rows of the same files; the ledger is read
  // again from the file.
  UploadLedger::Current().Invalidate();
  Show(Frames({"M31"}));
  const RowPtr row = Row(QStringLiteral("M31"));
  EXPECT_EQ(SyncNotes(row), All(kSynced));
  EXPECT_EQ(row->Status(), "Uploaded 5 frames.") << "kept from the row it replaces";
  // From here on the fake has no answers queued and no requests noted, so the empty list below
  // speaks for the second run alone.
  Fake().Reset();
  Upload();
  EXPECT_EQ(row->Status(), "Nothing new to upload.");
  EXPECT_TRUE(Requests(kBulkPath).empty());

  // In a later run of the program the ledger alone says so.
  UploadLedger::Current().Invalidate();
  // A new view model stands for a restart: it has no earlier rows to copy a text from. The notes,
  // the cleared tick and the "Already on" text must therefore come from the ledger file.
  m_batch = std::make_unique<ViewModels::BatchViewModel>(m_account, m_account, m_settings);
  Show(Frames({"M31"}));
  const RowPtr later = Row(QStringLiteral("M31"));
  EXPECT_EQ(SyncNotes(later), All(kSynced));
  EXPECT_FALSE(later->IsIncluded());
  EXPECT_TRUE(later->Status().startsWith(QStringLiteral("Already on Corvane - uploaded on ")))
      << later->Status().toStdString();
  EXPECT_FALSE(Batch().CanUpload());
}

TEST_F(UploadRunTest, EachRowShowsItsOwnOutcome) {
  Show(Frames({"IC1396", "M31", "NGC7000"}));
  ASSERT_EQ(Batch().Groups().size(), 3u);
  // Marks the frames by hand, without a ledger line, so that this group has nothing new. With
  // IC1396 refused while its records are prepared, one upload is left, and one answer is enough.
  for (const FrameRowPtr& frame : Row(QStringLiteral("M31"))->Group()->Frames) frame->SetSyncNote(kSynced);
  Fake().Answer(BulkAnswer(Accepted(nullptr)));

  Upload();

  EXPECT_EQ(Row(QStringLiteral("IC 1396"))->Status(),
            "Could not prepare frames: FITS file has no RA/DEC, so it cannot be uploaded.");
  EXPECT_EQ(Row(QStringLiteral("M31"))->Status(), "Nothing new to upload.");
  EXPECT_EQ(Row(QStringLiteral("NGC 7000"))->Status(), "Uploaded 5 frames.");
  const auto uploads = Requests(kBulkPath);
  ASSERT_EQ(uploads.size(), 1u) << "nothing of the refused group is sent";
  EXPECT_EQ(uploads[0]["ndjson"][0]["acquisitionMetaDataRecord"]["TargetName"], "NGC 7000");
  // The refused group was not uploaded; the one with nothing new is done.
  EXPECT_EQ(Batch().UploadStatus(), "Uploaded 2 of 3 groups - 1 failed, see its row.");
}

// The run's closing text counts the groups that were sent (a group with
// nothing new counts as done) and says "filed" only when every group was
// sent and every poll saw its batch filed.
TEST_F(UploadRunTest, TheRunTextCountsWhatWasSentAndFiled) {
  const json accepted = BulkAnswer(Accepted(nullptr));
  const json refused500 = {{"path", kBulkPath}, {"status", 500}, {"body", "internal error"}};
  // Comes one unit after the request timeout, so the client has given up by then even though the
  // body would have been an acceptance.
  const json timedOut = {{"path", kBulkPath}, {"json", Accepted(nullptr)},
                         {"delay", TestAccount::kRequestTimeout.count() + 1}};
  const json failedFrames = BulkAnswer({{"success", true}, {"batchId", "b-9"}, {"received", 5}, {"failed", 2}});
  const json filed = Staging(5, {{"completed", 5}});
  const json notFiled = Staging(5, {{"completed", 4}, {"failed", 1}});
  const json pollFailed = {{"path", kStagingPath}, {"status", 500}, {"body", "down"}};
  const auto batch = [](const char* id) { return BulkAnswer(Accepted(id)); };

  // Answers are listed uploads first, then polls. The number of requests is below the number of
  // folders where a group has nothing new or is refused before sending.
  struct Case {
    const char* name;
    std::vector<const char*> folders;  // "IC1396*": IC1396 without its refused frame
    int nothingNew;                    // the row (in table order) whose frames are all synced, or -1
    json answers;
    int requests;  // to the bulk endpoint
    const char* text;
  } cases[] = {
      {"three sent, the second with nothing new", {"IC1396*", "M31", "NGC7000"}, 1, {accepted, accepted}, 2,
       "Uploaded 3 groups."},
      {"all sent and filed", {"M31", "NGC7000"}, -1, {batch("b-1"), batch("b-2"), filed, filed}, 2,
       "Uploaded 2 groups and filed on Corvane."},
      {"one answered 500", {"IC1396*", "M31", "NGC7000"}, -1, {accepted, refused500, accepted}, 3,
       "Uploaded 2 of 3 groups - 1 failed, see its row."},
      {"one timed out", {"M31", "NGC7000"}, -1, {accepted, timedOut}, 2,
       "Uploaded 1 of 2 groups - 1 failed, see its row."},
      {"one with refused frames in the answer", {"M31", "NGC7000"}, -1, {failedFrames, accepted}, 2,
       "Uploaded 1 of 2 groups - 1 failed, see its row."},
      {"one the record builder refused", {"IC1396", "M31"}, -1, {accepted}, 1,
       "Uploaded 1 of 2 groups - 1 failed, see its row."},
      {"none sent", {"M31", "NGC7000"}, -1, {refused500, failedFrames}, 2,
       "Nothing uploaded - 2 groups failed, see their rows."},
      {"some failed, the others filed", {"M31", "NGC7000"}, -1, {batch("b-1"), refused500, filed}, 2,
       "Uploaded 1 of 2 groups - 1 failed, see its row."},
      {"some failed, one not filed", {"M31", "NGC7000"}, -1, {batch("b-1"), refused500, notFiled}, 2,
       "Uploaded 1 of 2 groups - 1 failed, see its row; 1 had frames Corvane could not file - upload again to "
       "retry them."},
      {"all sent, a poll failed", {"M31", "NGC7000"}, -1, {batch("b-1"), batch("b-2"), filed, pollFailed}, 2,
       "Uploaded 2 groups; Corvane's filing of 1 could not be confirmed - see its row."},
      {"all sent, one not filed, a poll failed", {"M31", "NGC7000"}, -1,
       {batch("b-1"), batch("b-2"), notFiled, pollFailed}, 2,
       "Uploaded 2 groups; 1 had frames Corvane could not file - upload again to retry them; Corvane's filing of 1 "
       "could not be confirmed - see its row."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fake().Reset();
    // Each case starts with nothing uploaded.
    std::filesystem::remove_all(m_folders.Data() / "Corvane");
    UploadLedger::Current().Invalidate();
    FrameList frames;
    for (const char* folder : c.folders) {
      // "IC1396*" ends in a star, so the folder is read as "IC1396" and its "_0003.fits" frame is
      // left out. The four that remain can be uploaded, while plain "IC1396" is refused as a
      // group.
      const bool whole = std::string(folder).back() != '*';
      const FrameList more = whole ? Frames({folder}) : Frames({"IC1396"});
      for (const FrameRowPtr& frame : more) {
        if (whole || frame->Result().Path.find("_0003.fits") == std::string::npos) frames.push_back(frame);
      }
    }
    Show(frames);
    // Stops here on a wrong count, because nothingNew is used as an index into these groups just
    // below.
    ASSERT_EQ(Batch().Groups().size(), c.folders.size());
    for (const RowPtr& row : Batch().Groups()) row->SetIsIncluded(true);  // four frames: unticked by default
    if (c.nothingNew >= 0) {
      for (const FrameRowPtr& frame : Batch().Groups()[static_cast<std::size_t>(c.nothingNew)]->Group()->Frames) {
        frame->SetSyncNote(kSynced);
      }
    }
    Fake().Answer(c.answers);

    Upload();

    EXPECT_EQ(Requests(kBulkPath).size(), static_cast<std::size_t>(c.requests));
    EXPECT_EQ(Batch().UploadStatus().toStdString(), c.text);
    const auto& tally = Batch().LastUploadTally();
    // The tally covers every group of the run, also those that sent nothing: the first case has 3
    // groups and 2 requests.
    EXPECT_EQ(tally.Groups, static_cast<int>(c.folders.size()));
    for (const RowPtr& row : Batch().Groups()) {
      SCOPED_TRACE(row->Group()->Target.toStdString() + ": " + row->Status().toStdString());
      EXPECT_FALSE(row->Status().isEmpty());
    }
  }
}

// With the data folder unwritable (its place taken by a file: not even root
// can create the ledger there) the frames still count as uploaded, or as to
// send again, for the rest of the run; the run's text says what a restart
// will not know, and why: the place cannot be written (no disk is full).
TEST_F(UploadRunTest, ALedgerThatCannotBeWrittenIsNamedInTheRunText) {
  // The data folder itself must exist before a file can be put in the place of its subfolder.
  std::filesystem::create_directories(m_folders.Data());
  WriteText(m_folders.Data() / "Corvane", "not a folder");
  Show(Frames({"M31", "NGC7000"}));
  Fake().Answer(json::array({BulkAnswer(Accepted(nullptr)), BulkAnswer(Accepted(nullptr))}));

  Upload();

  // Begins with a space because it is appended to the closing sentence of the run.
  const std::string unrecorded =
      " The upload record on this computer could not be saved, so after a restart these frames would be sent again"
      " - its folder or file cannot be written; check their permissions.";
  EXPECT_EQ(Batch().UploadStatus().toStdString(), "Uploaded 2 groups." + unrecorded);
  EXPECT_EQ(Batch().LastUploadTally().Unrecorded, UploadLedger::WriteProblem::NotWritable);
  const RowPtr row = Row(QStringLiteral("M31"));
  EXPECT_EQ(row->Status(), "Uploaded 5 frames.");
  EXPECT_EQ(SyncNotes(row), All(kSynced));
  // The failed write must leave the blocking file as it was, neither replaced nor emptied.
  EXPECT_EQ(ReadText(m_folders.Data() / "Corvane"), "not a folder");
  // A new scan of the same files in this run: the marks hold in memory.
  Show(Frames({"M31", "NGC7000"}));
  EXPECT_EQ(SyncNotes(Row(QStringLiteral("M31"))), All(kSynced));

  // A batch the service could not file: the frames go back in memory, but
  // the ledger file could not take that either.
  Fake().Reset();
  FrameList good;
  for (const FrameRowPtr& frame : Frames({"IC1396"})) {
    if (frame->Result().Path.find("_0003.fits") == std::string::npos) good.push_back(frame);
  }
  Show(good);
  Row(QStringLiteral("IC 1396"))->SetIsIncluded(true);  // four frames: unticked by default
  Fake().Answer(json::array({BulkAnswer(Accepted("b-1")), Staging(4, {{"completed", 3}, {"failed", 1}})}));
  Upload();
  // Two writes fail in this run, so both notes appear: the lines could not be added when the
  // upload was accepted, nor the removal saved when the poll reported the failure.
  EXPECT_EQ(Batch().UploadStatus().toStdString(),
            "Uploaded 1 group; 1 had frames Corvane could not file - upload again to retry them." + unrecorded +
                " The upload record on this computer could not be updated, so after a restart the frames to retry"
                " would count as uploaded - its folder or file cannot be written; check their permissions.");
  EXPECT_EQ(SyncNotes(Row(QStringLiteral("IC 1396"))), std::vector<QString>(4, kLight));
}

// A 200 from something other than the service (a network's sign-in page)
// puts nothing on it: nothing is marked, recorded or polled, the run counts
// the group as failed, and the next run sends the frames again.
TEST_F(UploadRunTest, AnAnswerThatIsNotTheServicesMarksAndRecordsNothing) {
  Show(Frames({"M31"}));
  const RowPtr row = Row(QStringLiteral("M31"));
  // No status is given, and the body is a web page. Success must therefore be judged by what the
  // answer contains.
  Fake().Answer({{"path", kBulkPath},
                 {"body", "<html><head><title>Hotel Wi-Fi</title></head><body>Accept the terms</body></html>"},
                 {"contentType", "text/html"}});

  Upload();

  EXPECT_EQ(row->Status(), Sync::CorvaneClient::kUnreadableUploadAnswer);
  EXPECT_EQ(SyncNotes(row), All(kLight));
  EXPECT_TRUE(LedgerRows().empty());
  EXPECT_TRUE(Requests(kStagingPath).empty());
  EXPECT_TRUE(m_settings.GearEquipment.isEmpty());
  EXPECT_EQ(Batch().UploadStatus(), "Nothing uploaded - 1 group failed, see its row.");

  Fake().Reset();
  Fake().Answer(BulkAnswer(Accepted(nullptr)));
  // Runs on the same row without a new scan, so the five records sent show that the first answer
  // left no mark on the frames.
  Upload();
  const auto again = Requests(kBulkPath);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0]["ndjson"].size(), 5u);
  EXPECT_EQ(SyncNotes(row), All(kSynced));
}

// What the rows and the run say when nothing was new, and when the answer
// was lost or late (the service may have the frames; nobody cancelled).
TEST_F(UploadRunTest, TheRowsAndTheRunSayWhatHappened) {
  const std::string lost = Sync::CorvaneClient::kUploadAnswerLost;
  const json late = {{"path", kBulkPath}, {"json", Accepted(nullptr)},
                     {"delay", TestAccount::kRequestTimeout.count() + 1}};
  // The body has a batch id, but the connection closes before the answer is whole, so the id must
  // not lead to a poll.
  const json cutOff = {{"path", kBulkPath}, {"json", Accepted("b-1")}, {"close", true}};
  struct Case {
    const char* name;
    std::vector<const char*> folders;
    bool allSynced;  // every frame already uploaded
    json answers;
    std::string rowText;
    std::string runText;
  } cases[] = {
      {"nothing new", {"M31", "NGC7000"}, true, json::array(), "Nothing new to upload.", "Nothing new to upload."},
      {"answer late", {"M31"}, false, json::array({late}), lost, "Nothing uploaded - 1 group failed, see its row."},
      {"answer cut off", {"M31", "NGC7000"}, false, json::array({cutOff, cutOff}), lost,
       "Nothing uploaded - 2 groups failed, see their rows."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fake().Reset();
    std::filesystem::remove_all(m_folders.Data() / "Corvane");
    UploadLedger::Current().Invalidate();
    FrameList frames;
    for (const char* folder : c.folders) {
      const FrameList more = Frames({folder});
      frames.insert(frames.end(), more.begin(), more.end());
    }
    Show(frames);
    if (c.allSynced) {
      for (const RowPtr& row : Batch().Groups()) {
        for (const FrameRowPtr& frame : row->Group()->Frames) frame->SetSyncNote(kSynced);
      }
    }
    Fake().Answer(c.answers);

    Upload();

    // One request per queued answer, and none for the empty list. A lost answer is not followed by
    // a second attempt in the same run, unlike a 429.
    EXPECT_EQ(Requests(kBulkPath).size(), c.answers.size());
    for (const RowPtr& row : Batch().Groups()) {
      SCOPED_TRACE(row->Group()->Target.toStdString());
      EXPECT_EQ(row->Status().toStdString(), c.rowText);
      if (!c.allSynced) EXPECT_EQ(SyncNotes(row), All(kLight));
    }
    // Holds for the first case as well, because its frames were noted as synced by hand and a run
    // with nothing new writes no lines.
    EXPECT_TRUE(LedgerRows().empty());
    EXPECT_TRUE(Requests(kStagingPath).empty());
    EXPECT_EQ(Batch().UploadStatus().toStdString(), c.runText);
  }
}

TEST_F(UploadRunTest, WithNothingReadyNothingStarts) {
  // Counts changes of the flag, so a run that started and ended at once would be noticed too,
  // which reading the flag afterwards would miss.
  QSignalSpy uploading(&Batch(), &ViewModels::BatchViewModel::isUploadingChanged);
  QCoro::waitFor(Batch().UploadReadyAsync());
  EXPECT_EQ(Batch().UploadStatus(), "Nothing ready to upload.");

  Show(Frames({"M31"}));
  Row(QStringLiteral("M31"))->SetIsIncluded(false);
  // Clears the text of the first attempt; otherwise the second check could pass on what was left
  // from it.
  Batch().SetUploadStatus(QString());
  QCoro::waitFor(Batch().UploadReadyAsync());
  EXPECT_EQ(Batch().UploadStatus(), "Nothing ready to upload.");
  EXPECT_EQ(uploading.count(), 0);
  EXPECT_TRUE(Fake().Requests().empty());
}

// The texts while the polls still run, and the notes on the ledger file,
// for tallies the runs above do not reach.
TEST(UploadRunTextTest, InterimTextsAndLedgerNotes) {
  using Tally = ViewModels::BatchViewModel::UploadTally;
  using Problem = UploadLedger::WriteProblem;
  const std::string unrecorded =
      " The upload record on this computer could not be saved, so after a restart these frames would be sent again"
      " - free some disk space.";
  const std::string unforgotten =
      " The upload record on this computer could not be updated, so after a restart the frames to retry would count"
      " as uploaded - free some disk space.";
  struct Case {
    const char* name;
    // Fields not named in a case keep their defaults. Groups sent are Groups less Failed: 3 and 1
    // give "2 of 3". While polls run, the number still being filed is Polls, so 3 groups with 2
    // polls read "still filing 2 of them".
    Tally tally;
    // True asks for the interim text while polls are open. False asks for the closing one, where
    // NotFiled and Unconfirmed add their own clauses, and "see its row" becomes "see their rows"
    // from two on.
    bool stillFiling;
    std::string text;
  } cases[] = {
      {"filing, all sent", {.Groups = 3, .Polls = 2}, true,
       "Uploaded 3 groups - Corvane is still filing 2 of them into your projects; you can carry on meanwhile."},
      {"filing, one failed", {.Groups = 3, .Failed = 1, .Polls = 2}, true,
       "Uploaded 2 of 3 groups - 1 failed, see its row. Corvane is still filing 2 of them into your projects; you "
       "can carry on meanwhile."},
      {"filing, not recorded", {.Groups = 1, .Polls = 1, .Unrecorded = Problem::NoSpace}, true,
       "Uploaded 1 group - Corvane is still filing 1 of them into your projects; you can carry on meanwhile." +
           unrecorded},
      {"one group failed", {.Groups = 1, .Failed = 1}, false, "Nothing uploaded - 1 group failed, see its row."},
      {"filed, not forgotten", {.Groups = 2, .Polls = 2, .NotFiled = 1, .Unforgotten = Problem::NoSpace}, false,
       "Uploaded 2 groups; 1 had frames Corvane could not file - upload again to retry them." + unforgotten},
      // Each cause the write met has its own words.
      {"not recorded, read-only", {.Groups = 1, .Unrecorded = Problem::NotWritable}, false,
       "Uploaded 1 group. The upload record on this computer could not be saved, so after a restart these frames "
       "would be sent again - its folder or file cannot be written; check their permissions."},
      {"not recorded, locked", {.Groups = 1, .Unrecorded = Problem::Busy}, false,
       "Uploaded 1 group. The upload record on this computer could not be saved, so after a restart these frames "
       "would be sent again - another program kept it locked; close other copies of this program."},
      {"not recorded, another error", {.Groups = 1, .Unrecorded = Problem::Other}, false,
       "Uploaded 1 group. The upload record on this computer could not be saved, so after a restart these frames "
       "would be sent again - the disk reported an error."},
      {"not forgotten, locked", {.Groups = 1, .Polls = 1, .NotFiled = 1, .Unforgotten = Problem::Busy}, false,
       "Uploaded 1 group; 1 had frames Corvane could not file - upload again to retry them. The upload record on "
       "this computer could not be updated, so after a restart the frames to retry would count as uploaded - "
       "another program kept it locked; close other copies of this program."},
      // Nothing sent and nothing failed.
      {"nothing new anywhere", {.Groups = 2, .NothingNew = 2}, false, "Nothing new to upload."},

      {"two unconfirmed", {.Groups = 2, .Polls = 2, .Unconfirmed = 2}, false,
       "Uploaded 2 groups; Corvane's filing of 2 could not be confirmed - see their rows."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ViewModels::BatchViewModel::UploadRunText(c.tally, c.stillFiling).toStdString(), c.text);
  }
}
