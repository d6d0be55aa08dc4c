#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QDate>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include "sessions/FrameRow.h"
#include "sessions/UploadPayloadBuilder.h"
#include "storage/AppSettings.h"
#include "storage/StorageTestSupport.h"
#include "support/TestSupport.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/SessionsModel.h"

namespace Corvane::Test {
namespace {

using Brannic::App::AppSettings;
using Brannic::App::KnownPropertyName;
using Brannic::App::ObservableObject;
using Brannic::App::PropertyChangedNotice;
using Brannic::App::ViewModels::MainViewModel;
using Brannic::App::ViewModels::SessionRow;

const QString kAsking = QStringLiteral(
    "Do you have NINA session metadata files (ImageMetaData.json, WeatherData.json)? They add guiding, sky "
    "background and weather to each frame.");

// Frames written by astropy and N.I.N.A. session files written by Python's
// json, laid out as a capture program leaves them:
//   night1/lights/M42_000{1,2,3}.fits  three lights; night1 holds records of
//                                      the first two and weather
//   bare/lights/NGC7000_000{1,2}.fits  two lights with no session files near
//   chosen/ImageMetaData.json          records of the two bare frames, no weather
//   other/ImageMetaData.json           records of frames nobody scanned
//   empty/                             a folder without session files
//   target/night{1,2}/M31_0001.fits    one light per night under the same name
//                                      (the capture counter starts again each
//                                      night), each night's records beside it
//   nights/n{1,2,3,4}/M33_0001.fits    one name over four nights, none at its
//                                      record's exact second: n1 a second past
//                                      it, n2 with DATE-LOC only and a file of
//                                      local times, n3 without a file, n4 with
//                                      a file of local times at zone -7, n5
//                                      the sequence run twice 3 h apart, each
//                                      run in its own folder with its own file
//                                      of local times at zone -5
class SessionFilesTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_root = new TempDir();
    RunPython(R"(
import json, os, sys
import numpy as np
from astropy.io import fits
root = sys.argv[1]
def frame(rel, target, date, extra={}):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    hdu = fits.PrimaryHDU(np.zeros((8, 8), dtype='uint16'))
    for key, value in {'IMAGETYP': 'Light Frame', 'OBJECT': target, 'EXPTIME': 300.0, 'FILTER': 'Ha',
                       'INSTRUME': 'ZWO ASI2600MM Pro', 'DATE-OBS': date, **extra}.items():
        if value is not None:
            hdu.header[key] = value
    hdu.writeto(path)
def records(rel, items):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w') as out:
        json.dump(items, out)
win = 'C:\\Users\\astro\\Documents\\N.I.N.A\\'
for i in range(1, 4):
    frame('night1/lights/M42_000%d.fits' % i, 'M42', '2024-05-01T22:%02d:00' % (10 + i))
for i in range(1, 3):
    frame('bare/lights/NGC7000_000%d.fits' % i, 'NGC 7000', '2024-06-01T23:%02d:00' % (10 + i))
records('night1/ImageMetaData.json',
        [{'FilePath': win + 'M42_0001.fits', 'ExposureStart': '2024-05-02T00:11:00', 'HFR': 2.5,
          'GuidingRMSArcSec': 0.6},
         {'FilePath': win + 'M42_0002.fits', 'ExposureStart': '2024-05-02T00:12:00', 'HFR': 2.0,
          'GuidingRMSArcSec': 0.8}])
records('night1/WeatherData.json', [{'ExposureStart': '2024-05-02T00:11:00', 'Temperature': 12.5}])
records('chosen/ImageMetaData.json',
        [{'FilePath': win + 'NGC7000_0001.fits', 'HFR': 1.5}, {'FilePath': win + 'NGC7000_0002.fits', 'HFR': 1.7}])
records('other/ImageMetaData.json', [{'FilePath': win + 'IC1396_0001.fits', 'ExposureStart': '2023-01-01T00:00:00'}])
os.makedirs(os.path.join(root, 'empty'))
nights = [('night1', '2024-09-01', 2.25, 0.45, 11.0), ('night2', '2024-09-02', 3.5, 1.25, 4.5)]
for night, day, hfr, rms, temperature in nights:
    frame('target/%s/M31_0001.fits' % night, 'M31', day + 'T21:30:00.250', {'RA': 10.68, 'DEC': 41.27})
    local = day + 'T23:30:00.2500000'
    records('target/%s/ImageMetaData.json' % night,
            [{'FilePath': win + 'M31\\' + day + '\\M31_0001.fits', 'ExposureStart': local,
              'ExposureStartUTC': day + 'T21:30:00.2500000Z', 'HFR': hfr, 'GuidingRMSArcSec': rms}])
    records('target/%s/WeatherData.json' % night, [{'ExposureStart': local, 'Temperature': temperature}])
m33 = win + 'M33\\M33_0001.fits'
sky = {'RA': 23.46, 'DEC': 30.66}
frame('nights/n1/M33_0001.fits', 'M33', '2024-10-01T21:00:01.000', sky)
records('nights/n1/ImageMetaData.json',
        [{'FilePath': m33, 'ExposureStart': '2024-10-01T23:00:00.2500000',
          'ExposureStartUTC': '2024-10-01T21:00:00.2500000Z', 'HFR': 1.5}])
frame('nights/n2/M33_0001.fits', 'M33', None, {'DATE-LOC': '2024-10-02T23:00:00.800', **sky})
records('nights/n2/ImageMetaData.json', [{'FilePath': m33, 'ExposureStart': '2024-10-02T23:00:00.5000000', 'HFR': 2.5}])
frame('nights/n3/M33_0001.fits', 'M33', '2024-10-03T21:00:00', sky)
frame('nights/n4/M33_0001.fits', 'M33', '2024-10-04T21:00:00', sky)
records('nights/n4/ImageMetaData.json', [{'FilePath': m33, 'ExposureStart': '2024-10-04T14:00:00.1000000', 'HFR': 4.5}])
for run, utc, local, hfr in [(1, '2024-10-05T21:00:00', '2024-10-05T16:00:00.2000000', 5.1),
                             (2, '2024-10-06T00:00:00', '2024-10-05T19:00:00.2000000', 5.2)]:
    frame('nights/n5/run%d/M33_0001.fits' % run, 'M33', utc, sky)
    records('nights/n5/run%d/ImageMetaData.json' % run,
            [{'FilePath': win + 'M33\\run%d\\M33_0001.fits' % run, 'ExposureStart': local, 'HFR': hfr}])
)",
              {s_root->Path().string()});
  }
  static void TearDownTestSuite() {
    delete s_root;
    s_root = nullptr;
  }

  void SetUp() override {
    m_settings = AppSettings();
    m_vm = std::make_unique<MainViewModel>(m_settings);
  }
  void TearDown() override {
    m_vm->JoinWorkers();
    m_vm.reset();
  }

  static std::string Dir(const std::string& rel) { return (s_root->Path() / rel).string(); }
  static QString QDir(const std::string& rel) { return QString::fromStdString(Dir(rel)); }

  void Scan(const std::string& rel) {
    m_vm->SetFolderPath(QDir(rel));
    QCoro::waitFor(m_vm->ScanAsync());
    ASSERT_FALSE(m_vm->IsRunning());
    ASSERT_FALSE(m_vm->IsError()) << m_vm->StatusText().toStdString();
  }

  // Answers the folder picker with `folders` (relative to the fixture root)
  // and runs the banner's choose command to its end.
  void Choose(const std::vector<std::string>& folders) {
    QStringList picked;
    for (const std::string& folder : folders) picked << QDir(folder);
    m_vm->PickFolders = [this, picked](const QString& title) -> QCoro::Task<QStringList> {
      m_pickTitles << title;
      co_return picked;
    };
    QCoro::waitFor(m_vm->ChooseSessionFilesAsync());
  }

  int Attached() const {
    int count = 0;
    for (const auto& row : m_vm->AllRows()) count += row->HasNinaData() ? 1 : 0;
    return count;
  }

  // What uploader.json says, read by Python's json.
  std::string SavedSetting(const char* name) const {
    const std::filesystem::path file = m_folders.Config() / "Corvane" / "uploader.json";
    if (!std::filesystem::exists(file)) return "(no file)";
    return RunPython("import json, sys\nprint(json.dumps(json.load(open(sys.argv[1]))[sys.argv[2]]))",
                     {file.string(), name});
  }

  static TempDir* s_root;
  UserFolders m_folders;
  AppSettings m_settings;
  std::unique_ptr<MainViewModel> m_vm;
  QStringList m_pickTitles;
};

TempDir* SessionFilesTest::s_root = nullptr;

TEST_F(SessionFilesTest, FilesNearTheFramesAreAttachedAndReported) {
  Scan("night1");
  EXPECT_EQ(m_vm->SessionFilesText(),
            "NINA session data for 2 of 3 frames (2 files in night1): guiding, sky background and weather go up "
            "with them.");
  EXPECT_TRUE(m_vm->HasSessionFilesText());
  EXPECT_FALSE(m_vm->IsAskingSessionFiles());
  ASSERT_NE(m_vm->SessionFiles(), nullptr);
  EXPECT_EQ(m_vm->SessionFiles()->Files().size(), 2u);
  EXPECT_EQ(Attached(), 2);
  // The table was rebuilt with the records.
  ASSERT_EQ(m_vm->Sessions()->Count(), 1);
  const SessionRow& line = *m_vm->Sessions()->Items().front();
  EXPECT_EQ(line.NinaText(), "2 of 3");
  EXPECT_EQ(line.MedianGuiding(), 0.7);
  EXPECT_EQ(line.NightText(), "1 May 2024");
  // The table's roles, as QML reads them.
  const auto* model = m_vm->Sessions();
  const QModelIndex first = model->index(0);
  const int ninaRole = model->roleNames().key("ninaText");
  const int nightRole = model->roleNames().key("night");
  EXPECT_EQ(model->data(first, ninaRole).toString(), "2 of 3");
  EXPECT_EQ(model->data(first, nightRole).toDate(), QDate(2024, 5, 1));
  EXPECT_EQ(model->data(first, model->roleNames().key("rowObject")).value<QObject*>(), &line);
}

// Two nights in one target folder, each with a frame M31_0001.fits: each
// frame shows and uploads its own night's records, although the session step
// reads both nights into one index.
TEST_F(SessionFilesTest, FramesOfTheSameNameTakeTheirOwnNightsRecords) {
  Scan("target");
  ASSERT_NE(m_vm->SessionFiles(), nullptr);
  EXPECT_EQ(m_vm->SessionFiles()->Files().size(), 4u);
  const struct {
    const char* night;
    double hfr, guiding, temperature;
  } nights[] = {{"night1", 2.25, 0.45, 11.0}, {"night2", 3.5, 1.25, 4.5}};
  ASSERT_EQ(m_vm->AllRows().size(), std::size(nights));
  for (const auto& night : nights) {
    SCOPED_TRACE(night.night);
    const std::string path = Dir(std::string("target/") + night.night + "/M31_0001.fits");
    const auto row = std::find_if(m_vm->AllRows().begin(), m_vm->AllRows().end(),
                                  [&path](const auto& r) { return r->Result().Path == path; });
    ASSERT_NE(row, m_vm->AllRows().end());
    // What the table shows.
    EXPECT_EQ((*row)->EffectiveHfr(), night.hfr);
    EXPECT_EQ((*row)->GuidingRms(), night.guiding);
    // What goes up.
    const auto record = Brannic::App::UploadPayloadBuilder::Build(row->get(), {}, m_vm->SessionFiles().get());
    ASSERT_TRUE(record.ImageMetaDataRecord && record.WeatherRecord);
    EXPECT_EQ(record.ImageMetaDataRecord->HFR, night.hfr);
    EXPECT_EQ(record.ImageMetaDataRecord->GuidingRMSArcSec, night.guiding);
    EXPECT_EQ(record.WeatherRecord->Temperature, night.temperature);
  }
}

// A name over four nights and a rerun whose frames' times meet no record's
// second: the table, the upload record and the upload preview take each
// frame's own night's (or run's) record, or none when its night left no
// file, all by the frame's DATE-OBS and DATE-LOC.
TEST_F(SessionFilesTest, FramesWithoutAnExactSecondTakeTheirOwnNightOrNone) {
  m_vm->SetMeasureStars(false);
  Scan("nights");
  ASSERT_NE(m_vm->SessionFiles(), nullptr);
  EXPECT_EQ(m_vm->SessionFiles()->Files().size(), 5u);
  const struct {
    const char* night;
    std::optional<double> hfr;  // none: no record of its own
  } nights[] = {{"n1", 1.5}, {"n2", 2.5}, {"n3", std::nullopt}, {"n4", 4.5}, {"n5/run1", 5.1}, {"n5/run2", 5.2}};
  ASSERT_EQ(m_vm->AllRows().size(), std::size(nights));
  for (const auto& night : nights) {
    SCOPED_TRACE(night.night);
    const std::string path = Dir(std::string("nights/") + night.night + "/M33_0001.fits");
    const auto row = std::find_if(m_vm->AllRows().begin(), m_vm->AllRows().end(),
                                  [&path](const auto& r) { return r->Result().Path == path; });
    ASSERT_NE(row, m_vm->AllRows().end());
    // What the table shows.
    EXPECT_EQ((*row)->HasNinaData(), night.hfr.has_value());
    EXPECT_EQ((*row)->EffectiveHfr(), night.hfr);
    // What goes up.
    const auto record = Brannic::App::UploadPayloadBuilder::Build(row->get(), {}, m_vm->SessionFiles().get());
    EXPECT_EQ(record.ImageMetaDataRecord ? record.ImageMetaDataRecord->HFR : std::nullopt, night.hfr);
  }
  // What the preview counts, over every row of the Upload tab.
  long long withSession = 0;
  const QRegularExpression line(QStringLiteral("^NINA session data: for (\\d+) of these frames$"),
                                QRegularExpression::MultilineOption);
  ASSERT_FALSE(m_vm->Batch()->Groups().empty());
  for (const auto& group : m_vm->Batch()->Groups()) {
    m_vm->PreviewUpload(*m_vm->Batch(), {group});
    const QRegularExpressionMatch match = line.match(m_vm->PreviewSummary());
    ASSERT_TRUE(match.hasMatch()) << m_vm->PreviewSummary().toStdString();
    withSession += match.captured(1).toLongLong();
  }
  EXPECT_EQ(withSession, 5);
}

TEST_F(SessionFilesTest, NothingNearAsksUnlessAskingIsOff) {
  for (const bool ask : {true, false}) {
    SCOPED_TRACE(ask ? "asking on" : "asking off");
    m_settings.AskForSessionFiles = ask;
    m_vm->ClearScan();
    Scan("bare");
    EXPECT_EQ(m_vm->SessionFilesText(), ask ? kAsking : QString());
    EXPECT_EQ(m_vm->HasSessionFilesText(), ask);
    EXPECT_EQ(m_vm->IsAskingSessionFiles(), ask);
    EXPECT_EQ(m_vm->SessionFiles(), nullptr);
    EXPECT_EQ(Attached(), 0);
  }
}

TEST_F(SessionFilesTest, FailedChoicesSayWhyAndRememberNothing) {
  struct Case {
    const char* folder;
    QString text;
  };
  const Case cases[] = {
      {"empty", "No ImageMetaData or WeatherData files in empty. Choose the folders NINA saved the sessions to."},
      {"other",
       "The session files in other are for other frames. Choose the folders of the sessions you scanned."},
  };
  m_settings.NinaSessionFolders = {QStringLiteral("/gone")};
  Scan("bare");
  ASSERT_TRUE(m_vm->IsAskingSessionFiles());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    Choose({c.folder});
    EXPECT_EQ(m_vm->SessionFilesText(), c.text);
    EXPECT_TRUE(m_vm->IsAskingSessionFiles());
    EXPECT_EQ(m_vm->SessionFiles(), nullptr);
    EXPECT_EQ(Attached(), 0);
    EXPECT_EQ(m_settings.NinaSessionFolders, QStringList{QStringLiteral("/gone")});
    EXPECT_EQ(SavedSetting("NinaSessionFolders"), "[\"/gone\"]\n");
  }
  // Both names of a choice of two, in the order picked.
  Choose({"other", "empty"});
  EXPECT_EQ(m_vm->SessionFilesText(),
            "The session files in other, empty are for other frames. Choose the folders of the sessions you scanned.");
  EXPECT_EQ(m_pickTitles.front(),
            "Choose the folders with NINA's ImageMetaData.json and WeatherData.json (several are fine)");
}

TEST_F(SessionFilesTest, AChoiceThatMatchesIsRememberedAndFoundAfterTheNextScan) {
  Scan("bare");
  ASSERT_TRUE(m_vm->IsAskingSessionFiles());
  Choose({"chosen"});
  const QString attached = QStringLiteral(
      "NINA session data for 2 of 2 frames (1 file in chosen): guiding and sky background go up with them (no "
      "WeatherData file).");
  EXPECT_EQ(m_vm->SessionFilesText(), attached);
  EXPECT_FALSE(m_vm->IsAskingSessionFiles());
  EXPECT_EQ(Attached(), 2);
  EXPECT_EQ(m_settings.NinaSessionFolders, QStringList{QDir("chosen")});
  EXPECT_EQ(SavedSetting("NinaSessionFolders"), "[\"" + Dir("chosen") + "\"]\n");
  EXPECT_EQ(m_vm->Sessions()->Items().front()->NinaText(), "✓ all");

  // A new view model over the same settings finds the folder by itself.
  m_vm->JoinWorkers();
  m_vm = std::make_unique<MainViewModel>(m_settings);
  Scan("bare");
  EXPECT_EQ(m_vm->SessionFilesText(), attached);
  EXPECT_FALSE(m_vm->IsAskingSessionFiles());
  EXPECT_EQ(Attached(), 2);
}

TEST_F(SessionFilesTest, PickerUnsetOrNothingPickedChangesNothing) {
  Scan("bare");
  QCoro::waitFor(m_vm->ChooseSessionFilesAsync());  // no picker
  EXPECT_EQ(m_vm->SessionFilesText(), kAsking);
  Choose({});
  EXPECT_EQ(m_vm->SessionFilesText(), kAsking);
  EXPECT_TRUE(m_vm->IsAskingSessionFiles());
  EXPECT_EQ(m_pickTitles.size(), 1);
}

TEST_F(SessionFilesTest, DontAskAgainTurnsAskingOffOnceAndSavesIt) {
  Scan("bare");
  std::vector<QString> names;
  QObject::connect(m_vm.get(), &ObservableObject::propertyChanged,
                   [&](ObservableObject*, const PropertyChangedNotice& notice) {
                     names.push_back(notice->PropertyName());
                   });
  QSignalSpy askChanged(m_vm.get(), &MainViewModel::askForSessionFilesChanged);

  m_vm->NeverAskSessionFilesCommand()->execute();
  EXPECT_FALSE(m_vm->AskForSessionFiles());
  EXPECT_FALSE(m_settings.AskForSessionFiles);
  EXPECT_EQ(SavedSetting("AskForSessionFiles"), "false\n");
  EXPECT_EQ(askChanged.count(), 1);
  EXPECT_THAT(names, testing::ElementsAre("AskForSessionFiles", "HasSessionFilesText", "SessionFilesText",
                                          "IsAskingSessionFiles", "StatusText"));
  EXPECT_EQ(m_vm->SessionFilesText(), "");
  EXPECT_FALSE(m_vm->IsAskingSessionFiles());
  EXPECT_EQ(m_vm->StatusText(), "Not asking about NINA session files again - Settings turns it back on.");
  EXPECT_FALSE(m_vm->IsError());

  // Again: already off, so no notice and no save; the status is written again.
  names.clear();
  m_vm->NeverAskSessionFiles();
  EXPECT_EQ(askChanged.count(), 1);

  // The settings overlay turns it back on, once.
  m_vm->SetAskForSessionFiles(true);
  m_vm->SetAskForSessionFiles(true);
  EXPECT_EQ(askChanged.count(), 2);
  EXPECT_EQ(SavedSetting("AskForSessionFiles"), "true\n");

  // The banner's Dismiss hides the question without changing the setting.
  m_vm->ClearScan();
  Scan("bare");
  m_vm->DismissSessionFilesCommand()->execute();
  EXPECT_EQ(m_vm->SessionFilesText(), "");
  EXPECT_FALSE(m_vm->IsAskingSessionFiles());
  EXPECT_TRUE(m_settings.AskForSessionFiles);
}

// A Clear while the step waits for a worker: the step finds its ticket stale
// and attaches nothing, whichever wait the Clear falls into.
TEST_F(SessionFilesTest, AClearWhileTheStepWaitsLeavesNothingAttached) {
  for (const int holdAt : {1, 2}) {
    SCOPED_TRACE(holdAt == 1 ? "during the search" : "during the index build");
    m_vm->ClearScan();
    MainViewModel::RowList before;
    int waits = 0;
    m_vm->SessionFilesHeld = [&]() -> QCoro::Task<> {
      if (++waits == holdAt) {
        before = m_vm->AllRows();
        m_vm->ClearScan();
      }
      co_return;
    };
    Scan("night1");
    m_vm->SessionFilesHeld = nullptr;
    EXPECT_EQ(waits, holdAt);
    ASSERT_EQ(before.size(), 3u);
    for (const auto& row : before) EXPECT_FALSE(row->HasNinaData());
    EXPECT_EQ(m_vm->SessionFiles(), nullptr);
    EXPECT_EQ(m_vm->SessionFilesText(), "");
    EXPECT_FALSE(m_vm->IsAskingSessionFiles());
    EXPECT_EQ(m_vm->Sessions()->Count(), 0);
    EXPECT_EQ(m_vm->StatusText(), "Cleared. Choose a folder and press Scan.");
  }
}

// A choice whose index is still being built when a Clear comes: nothing is
// attached, remembered or reported.
TEST_F(SessionFilesTest, AClearDuringAChoiceLeavesTheNewStateAlone) {
  Scan("bare");
  m_vm->SessionFilesHeld = [&]() -> QCoro::Task<> {
    m_vm->ClearScan();
    co_return;
  };
  const MainViewModel::RowList before = m_vm->AllRows();
  Choose({"chosen"});
  for (const auto& row : before) EXPECT_FALSE(row->HasNinaData());
  EXPECT_EQ(m_vm->SessionFilesText(), "");
  EXPECT_TRUE(m_settings.NinaSessionFolders.isEmpty());
}

// Records attached by one step and gone at the next: the step's start removes
// them and, with nothing found again, the table is rebuilt without them.
TEST_F(SessionFilesTest, RemovedRecordsRebuildTheTableWhenNothingMatchesAgain) {
  Scan("bare");
  Choose({"chosen"});
  ASSERT_EQ(m_vm->Sessions()->Items().front()->NinaText(), "✓ all");
  m_settings.NinaSessionFolders.clear();
  QSignalSpy reset(m_vm->Sessions(), &QAbstractItemModel::modelReset);
  QCoro::waitFor(m_vm->FindSessionFilesAsync());
  EXPECT_EQ(reset.count(), 1);
  EXPECT_EQ(Attached(), 0);
  EXPECT_EQ(m_vm->Sessions()->Items().front()->NinaText(), "");
  EXPECT_EQ(m_vm->SessionFilesText(), kAsking);
}

}  // namespace
}  // namespace Corvane::Test
