/*
 * Checks the preview that shows, before any upload, what a row of the Upload tab would send: a
 * title, a summary and one frame's record as indented JSON. The tests fill the fixture's tab with
 * frames, mark some as synced, and hand that tab to a separate main view model, whose preview
 * texts they then read. The record shown is compared with one built directly by the payload
 * builder, with Python as the judge of JSON equality. Python also supplies the expected text for
 * the indenting helper.
 */
#include <gtest/gtest.h>

#include "UploadTestSupport.h"
#include "sessions/UploadPayloadBuilder.h"
#include "viewmodels/MainViewModel.h"

using namespace Brannic::App;
using namespace Corvane::Test;
using Brannic::App::ViewModels::MainViewModel;

namespace {

// Closes the summary, after an empty line that sets it apart from the facts about the row.
const char kLastLine[] =
    "The images themselves are never sent. Each frame goes up as one record like the one below (the first frame of "
    "this row):";

// Whether Python reads both texts as the same JSON document, members in the
// same order.
bool SameDocument(const QString& a, const QString& b) {
  // Hex keeps quotes, line breaks and non-ASCII text intact on the command line. Reading objects
  // as lists of pairs makes member order count, which a comparison of dicts would ignore;
  // whitespace does not count.
  return RunPython("import json, sys\n"
                   "a, b = (json.loads(bytes.fromhex(t).decode(), object_pairs_hook=list) for t in sys.argv[1:])\n"
                   "print('same' if a == b else 'different')\n",
                   {a.toUtf8().toHex().toStdString(), b.toUtf8().toHex().toStdString()}) == "same\n";
}

}  // namespace

class UploadPreviewTest : public UploadTabTest {
 protected:
  // Passes the fixture's tab, not the one m_main owns, so rows put up with Show() are the ones
  // previewed. An empty selection leaves the choice of row to the view model.
  void Preview(const std::vector<RowPtr>& selection = {}) { m_main.PreviewUpload(Batch(), selection); }

  // The record the upload would send for `frame`, as its NDJSON line.
  QString RecordOf(const FrameRowPtr& frame) const {
    // Labels are read from the account at the time of the call, so a test must set them before it
    // asks for the record.
    return QString::fromStdString(
        UploadPayloadBuilder::Build(frame.get(), UploadPayloadBuilder::ParseLabels(m_account.m_labels), nullptr)
            .ToJson());
  }

  MainViewModel m_main{m_settings};
};

TEST_F(UploadPreviewTest, WithoutRowsTheStatusLineSaysSoAndNothingOpens) {
  // Starting from an error status proves that the preview replaces both the text and the error
  // flag.
  m_main.SetStatus(QStringLiteral("earlier"), true);
  Preview();
  EXPECT_EQ(m_main.StatusText(), "Scan a folder first - then this shows what its upload would send.");
  EXPECT_FALSE(m_main.IsError());
  EXPECT_FALSE(m_main.IsPreviewVisible());
  // The command of the main view model, over its own (empty) Upload tab.
  m_main.PreviewUploadCommand()->execute();
  EXPECT_FALSE(m_main.IsPreviewVisible());
}

TEST_F(UploadPreviewTest, ShowsTheSummaryAndTheFirstRecordOfTheChosenRow) {
  // Labels are trimmed and repeats dropped regardless of case, the first spelling staying: the
  // summary expects "widefield, Ha".
  m_account.m_labels = QStringLiteral("widefield, Ha ,WIDEFIELD");
  auto project = std::make_shared<Sync::Project>();
  project->Id = 5;
  project->Name = QStringLiteral("NGC 7000");
  m_account.m_projects = {project};
  Batch().RefreshProjectChoices();
  Show(Frames({"M31", "NGC7000"}));
  const RowPtr m31 = Row(QStringLiteral("M31"));
  const RowPtr ngc = Row(QStringLiteral("NGC 7000"));
  // Two of the five frames count as already uploaded, which leaves 3 to send and makes index 2 the
  // first new frame, the one whose record is expected.
  for (int i = 0; i < 2; ++i) ngc->Group()->Frames[i]->SetSyncNote(QStringLiteral("synced"));

  struct Case {
    const char* name;
    std::vector<RowPtr> selection;
    QString title;
    QString frames;
    QString filed;
    std::size_t frame;  // of the row's frames
  } cases[] = {
      {"first ticked and ready row", {}, "What gets sent: M31", "Frames: 5 to send", "Filed under: M31", 0},
      {"the selection", {ngc, m31}, "What gets sent: NGC 7000", "Frames: 3 to send (2 already on Corvane)",
       "Filed under: NGC 7000 (project NGC 7000)", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Closed first, so that the visibility check below speaks for this case and not for the one
    // before.
    m_main.ClosePreview();
    Preview(c.selection);
    EXPECT_TRUE(m_main.IsPreviewVisible());
    EXPECT_EQ(m_main.PreviewTitle(), c.title);
    EXPECT_EQ(m_main.PreviewSummary(), QStringList({c.frames, c.filed, QStringLiteral("Location: Backyard"),
                                                    QStringLiteral("Equipment: RedCat rig"),
                                                    QStringLiteral("Tags: widefield, Ha"),
                                                    QStringLiteral("NINA session data: none"), QString(),
                                                    QString::fromUtf8(kLastLine)})
                                           .join(QLatin1Char('\n')));
    const RowPtr row = c.title.endsWith(QStringLiteral("M31")) ? m31 : ngc;
    const FrameRowPtr& frame = row->Group()->Frames[c.frame];
    EXPECT_EQ(frame->TargetName(), row->Group()->Target);
    // SameDocument is blind to layout, so the two-space indentation is checked here on the opening
    // lines.
    EXPECT_TRUE(m_main.PreviewJson().startsWith(QStringLiteral("{\n  \"imageMetaDataRecord\": {\n    \"FilePath\": ")))
        << m_main.PreviewJson().toStdString();
    EXPECT_TRUE(SameDocument(m_main.PreviewJson(), RecordOf(frame))) << m_main.PreviewJson().toStdString();
  }
  m_main.ClosePreviewCommand()->execute();
  EXPECT_FALSE(m_main.IsPreviewVisible());

  // A selected row a regrouping replaced is passed over, and so is an
  // unticked row.
  Batch().Rebuild();
  // The rebuild made new row objects, so the row is looked up again; m31 still points to the
  // replaced one. With that passed over and the new M 31 row unticked, NGC 7000 is next.
  Row(QStringLiteral("M31"))->SetIsIncluded(false);
  Preview({m31});
  EXPECT_EQ(m_main.PreviewTitle(), "What gets sent: NGC 7000");
}

TEST_F(UploadPreviewTest, ARowWithNothingNewShowsItsFirstFrame) {
  Show(Frames({"M31"}));
  const RowPtr row = Row(QStringLiteral("M31"));
  // With all five frames synced there is no first new frame, and the preview falls back to index
  // 0.
  for (const FrameRowPtr& frame : row->Group()->Frames) frame->SetSyncNote(QStringLiteral("synced"));
  Preview();
  EXPECT_TRUE(m_main.PreviewSummary().startsWith(QStringLiteral("Frames: 0 to send (5 already on Corvane)\n")));
  EXPECT_TRUE(m_main.PreviewSummary().contains(QStringLiteral("\nLocation: Backyard\nEquipment: RedCat rig\n"
                                                              "Tags: none\n")));
  EXPECT_TRUE(SameDocument(m_main.PreviewJson(), RecordOf(row->Group()->Frames[0])));
}

TEST_F(UploadPreviewTest, AFrameTheBuilderRefusesStillOpensThePreview) {
  Show(Frames({"IC1396"}));
  const RowPtr row = Row(QStringLiteral("IC 1396"));
  row->SetSelectedLocation(nullptr);
  row->SetSelectedEquipment(nullptr);
  // The first frame still to send is the one without RA/DEC.
  for (int i = 0; i < 2; ++i) row->Group()->Frames[i]->SetSyncNote(QStringLiteral("synced"));
  Preview();
  EXPECT_TRUE(m_main.IsPreviewVisible());
  // The builder's refusal takes the place of the JSON, while the summary is still filled in.
  EXPECT_EQ(m_main.PreviewJson(), "Could not prepare frames: FITS file has no RA/DEC, so it cannot be uploaded.");
  EXPECT_TRUE(m_main.PreviewSummary().contains(QStringLiteral("\nLocation: not chosen yet\nEquipment: not chosen yet\n")));
}

TEST(IndentTest, WritesTheDocumentAgainOneMemberOrElementALine) {
  struct Case {
    const char* name;
    const char* compact;
  } cases[] = {
      {"nested", R"({"b":1,"a":{"c":[1,2,{"d":null}],"e":true},"f":"x"})"},
      {"empty containers", R"({"o":{},"l":[],"n":[[]]})"},
      {"numbers", R"([0,-7,0.5,-2.25,12345678901234,1e+20])"},
      {"escapes", R"({"s":"a\\c\n\t\u0041"})"},
      {"scalar", R"("text")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Python's own indented writer, members in their order.
    const std::string expected = RunPython(
        "import json, sys\n"
        "sys.stdout.write(json.dumps(json.loads(bytes.fromhex(sys.argv[1]).decode(), object_pairs_hook=dict), "
        "indent=2))\n",
        {QByteArray(c.compact).toHex().toStdString()});
    EXPECT_EQ(MainViewModel::Indent(QString::fromUtf8(c.compact)).toStdString(), expected);
  }
  // Text that does not parse comes back unchanged.
  EXPECT_EQ(MainViewModel::Indent(QStringLiteral("{not json")), "{not json");
}
