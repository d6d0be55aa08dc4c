#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QStringList>

#include <qcoro/qcorotask.h>

#include "sessions/FrameRow.h"
#include "sessions/UploadLedger.h"
#include "sessions/UploadPayloadBuilder.h"
#include "storage/AppSettings.h"
#include "storage/FrameFiles.h"
#include "storage/NativePaths.h"
#include "storage/StorageTestSupport.h"
#include "support/TestSupport.h"
#include "viewmodels/FolderPickerViewModel.h"
#include "viewmodels/MainViewModel.h"

namespace Corvane::Test {
namespace {

namespace fs = std::filesystem;
using Brannic::App::AppSettings;
using Brannic::App::FrameFiles;
using Brannic::App::FrameRow;
using Brannic::App::NativePaths;
using Brannic::App::RecentFolder;
using Brannic::App::UploadLedger;
using Brannic::App::UploadPayloadBuilder;
using Brannic::App::ViewModels::MainViewModel;

// Folders named in Latin-1 (an archive copied from an older system) beside
// their UTF-8 twin, made with Python's byte paths (Qt cannot name them):
//   archive/Nuit_\xE9/M42_000{1,2}.fits  two lights, ImageMetaData.json beside
//                                        them with their records
//   archive/Nuit_\xC3\xA9/M42_0001.fits  the twin ("Nuit_é" in UTF-8): one light
//                                        of another night, its own records
//   archive/Kopie_\xE9/M42_\xE8.fits     the same frame twice, under names
//   archive/Kopie_\xE9/M42_\xE9.fits     that differ in one Latin-1 byte
//   archive/Sitzung_\xE9/ImageMetaData.json  records of bare/lights' frame
//   bare/lights/NGC7000_0001.fits        a light without session files near
class FolderNameBytesTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_root = new TempDir();
    RunPython(R"(
import json, os, sys
import numpy as np
from astropy.io import fits
root = os.fsencode(sys.argv[1])
def frame(folder, name, target, date):
    os.makedirs(os.path.join(root, folder), exist_ok=True)
    hdu = fits.PrimaryHDU(np.zeros((8, 8), dtype='uint16'))
    for key, value in {'IMAGETYP': 'Light Frame', 'OBJECT': target, 'EXPTIME': 300.0, 'FILTER': 'Ha',
                       'INSTRUME': 'ZWO ASI2600MM Pro', 'DATE-OBS': date, 'RA': 83.82, 'DEC': -5.39}.items():
        hdu.header[key] = value
    made = os.path.join(root, b'made.fits')
    hdu.writeto(os.fsdecode(made))
    os.rename(made, os.path.join(root, folder, name))
def records(folder, items):
    os.makedirs(os.path.join(root, folder), exist_ok=True)
    with open(os.path.join(root, folder, b'ImageMetaData.json'), 'w') as out:
        json.dump(items, out)
win = 'C:\\Users\\astro\\Documents\\N.I.N.A\\'
latin, twin = b'archive/Nuit_\xe9', b'archive/Nuit_\xc3\xa9'
frame(latin, b'M42_0001.fits', 'M42', '2024-05-01T22:11:00')
frame(latin, b'M42_0002.fits', 'M42', '2024-05-01T22:12:00')
records(latin, [{'FilePath': win + 'M42_0001.fits', 'ExposureStart': '2024-05-01T22:11:00', 'HFR': 2.5},
                {'FilePath': win + 'M42_0002.fits', 'ExposureStart': '2024-05-01T22:12:00', 'HFR': 2.0}])
frame(twin, b'M42_0001.fits', 'M42', '2024-05-02T22:11:00')
records(twin, [{'FilePath': win + 'M42_0001.fits', 'ExposureStart': '2024-05-02T22:11:00', 'HFR': 3.5}])
frame(b'archive/Kopie_\xe9', b'M42_\xe8.fits', 'M42', '2024-05-03T22:00:00')
frame(b'archive/Kopie_\xe9', b'M42_\xe9.fits', 'M42', '2024-05-03T22:00:00')
frame(b'bare/lights', b'NGC7000_0001.fits', 'NGC 7000', '2024-06-01T23:11:00')
records(b'archive/Sitzung_\xe9', [{'FilePath': win + 'NGC7000_0001.fits', 'ExposureStart': '2024-06-01T23:11:00',
                                   'HFR': 1.5}])
)",
              {s_root->Path().string()});
  }
  static void TearDownTestSuite() {
    delete s_root;
    s_root = nullptr;
  }

  void SetUp() override {
    m_settings = AppSettings();
    m_settings.KeepScans = false;
    m_vm = std::make_unique<MainViewModel>(m_settings);
  }
  void TearDown() override {
    m_vm->JoinWorkers();
    m_vm.reset();
  }

  // A folder's bytes below the fixture root, and the text the program keeps
  // for them.
  static std::string Bytes(const std::string& rel) { return (s_root->Path() / rel).string(); }
  static QString Text(const std::string& rel) { return NativePaths::Decode(Bytes(rel)); }

  void Scan(const QString& folders, bool subfolders) {
    m_vm->SetFolderPath(folders);
    m_vm->SetScanSubfolders(subfolders);
    QCoro::waitFor(m_vm->ScanAsync());
    ASSERT_FALSE(m_vm->IsRunning());
    ASSERT_FALSE(m_vm->IsError()) << m_vm->StatusText().toStdString();
  }

  // The row of the file at `rel` (bytes), or null.
  const FrameRow* Row(const std::string& rel) const {
    for (const auto& row : m_vm->AllRows()) {
      if (row->Result().Path == Bytes(rel)) return row.get();
    }
    return nullptr;
  }

  // The HFR of the session record attached to the row of `rel`; none when
  // the row has no record (or no row).
  std::optional<double> RecordHfr(const std::string& rel) const {
    const FrameRow* row = Row(rel);
    if (row == nullptr || row->Nina() == nullptr) return std::nullopt;
    return row->Nina()->HFR;
  }

  // Every scanned row's path is a file on disk, and there are `count` rows.
  void ExpectRowsThatExist(std::size_t count) const {
    EXPECT_EQ(m_vm->AllRows().size(), count);
    for (const auto& row : m_vm->AllRows()) {
      EXPECT_TRUE(fs::is_regular_file(row->Result().Path)) << row->Result().Path;
      EXPECT_FALSE(row->Result().Error) << *row->Result().Error;
    }
  }

  static TempDir* s_root;
  UserFolders m_folders;
  AppSettings m_settings;
  std::unique_ptr<MainViewModel> m_vm;
};

TempDir* FolderNameBytesTest::s_root = nullptr;

const std::string kLatin = "archive/Nuit_\xE9";
const std::string kTwin = "archive/Nuit_\xC3\xA9";
const std::string kCopies = "archive/Kopie_\xE9";

// The session step looks beside each frame in the frame's own folder, the
// Latin-1 one and its UTF-8 twin alike, and each frame takes its own
// folder's record.
TEST_F(FolderNameBytesTest, SessionFilesBesideFramesInEitherFolderAreAttached) {
  Scan(Text("archive"), true);
  ExpectRowsThatExist(5);
  EXPECT_EQ(RecordHfr(kLatin + "/M42_0001.fits"), 2.5);
  EXPECT_EQ(RecordHfr(kLatin + "/M42_0002.fits"), 2.0);
  EXPECT_EQ(RecordHfr(kTwin + "/M42_0001.fits"), 3.5);
  EXPECT_EQ(RecordHfr(kCopies + "/M42_\xE8.fits"), std::nullopt);
  EXPECT_TRUE(m_vm->SessionFilesText().startsWith(QStringLiteral("NINA session data for 3 of 5 frames (2 files in ")))
      << m_vm->SessionFilesText().toStdString();
  // Shown names are UTF-8 text; the Latin-1 byte shows as U+FFFD.
  EXPECT_TRUE(m_vm->SessionFilesText().contains(QString::fromUtf8("Nuit_\xEF\xBF\xBD")));
  EXPECT_TRUE(m_vm->SessionFilesText().contains(QString::fromUtf8("Nuit_\xC3\xA9")));
  EXPECT_FALSE(m_vm->IsAskingSessionFiles());
}

// A chosen folder named in Latin-1 is read, remembered and found again by the
// next scan.
TEST_F(FolderNameBytesTest, AChosenSessionFolderNamedInLatin1IsReadAndRemembered) {
  Scan(Text("bare/lights"), false);
  ASSERT_TRUE(m_vm->IsAskingSessionFiles());
  const QStringList picked{Text("archive/Sitzung_\xE9")};
  m_vm->PickFolders = [picked](const QString&) -> QCoro::Task<QStringList> { co_return picked; };
  QCoro::waitFor(m_vm->ChooseSessionFilesAsync());
  EXPECT_EQ(RecordHfr("bare/lights/NGC7000_0001.fits"), 1.5) << m_vm->SessionFilesText().toStdString();
  EXPECT_EQ(m_settings.NinaSessionFolders, picked);

  m_vm->PickFolders = nullptr;
  Scan(Text("bare/lights"), false);
  EXPECT_EQ(RecordHfr("bare/lights/NGC7000_0001.fits"), 1.5);
  EXPECT_FALSE(m_vm->IsAskingSessionFiles());
}

// "Scan them" scans the folders the start-up search found, named as they are
// on disk.
TEST_F(FolderNameBytesTest, ScanThemScansTheFoldersThatGainedFrames) {
  RecentFolder recent;
  recent.Path = Text("archive");
  recent.Subfolders = true;
  recent.Scanned.Wall = Brannic::Engine::UtcTime(std::chrono::sys_days(std::chrono::year(2025) / 3 / 4));
  m_settings.RecentFolders.prepend(recent);
  QCoro::waitFor(m_vm->CheckForNewFoldersAsync());
  QStringList found = m_vm->NewFolders();
  std::sort(found.begin(), found.end());
  QStringList expected{Text(kCopies), Text(kLatin), Text(kTwin)};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(found, expected);
  for (const QString& folder : found) EXPECT_TRUE(fs::is_directory(NativePaths::Encode(folder)));

  QCoro::waitFor(m_vm->ScanNewFoldersAsync());
  EXPECT_FALSE(m_vm->IsError()) << m_vm->StatusText().toStdString();
  ExpectRowsThatExist(5);
  EXPECT_EQ(RecordHfr(kLatin + "/M42_0002.fits"), 2.0);
}

// The Add-multiple picker lists the folders under a root and hands over
// paths that the scan finds; it shows the Latin-1 byte as U+FFFD.
TEST_F(FolderNameBytesTest, AddMultipleFoldersHandsOverPathsThatExist) {
  auto* picker = m_vm->FolderPicker();
  QCoro::waitFor(picker->SetRootAsync(Text("archive")));
  ASSERT_EQ(picker->AllFolders().size(), 3u) << picker->Message().toStdString();
  QStringList shown;
  for (const auto& choice : picker->AllFolders()) {
    shown << choice->RelativePath();
    EXPECT_TRUE(fs::is_directory(NativePaths::Encode(choice->FullPath()))) << choice->RelativePath().toStdString();
    if (choice->RelativePath() != QStringLiteral("Kopie_\uFFFD")) choice->SetIsChecked(true);
  }
  shown.sort();
  EXPECT_EQ(shown, (QStringList{QStringLiteral("Kopie_\uFFFD"), QString::fromUtf8("Nuit_\xC3\xA9"),
                                QStringLiteral("Nuit_\uFFFD")}));
  picker->AcceptCommand()->execute();
  EXPECT_EQ(FrameFiles::SplitFolders(m_vm->FolderPath()).size(), 2);

  QCoro::waitFor(m_vm->ScanAsync());
  EXPECT_FALSE(m_vm->IsError()) << m_vm->StatusText().toStdString();
  ExpectRowsThatExist(3);
  EXPECT_EQ(RecordHfr(kLatin + "/M42_0001.fits"), 2.5);
  EXPECT_EQ(RecordHfr(kTwin + "/M42_0001.fits"), 3.5);
}

// Two copies of one frame whose names differ in one Latin-1 byte are two
// frames to the ledger: uploading one leaves the other to be sent, also
// after the ledger is read again from its file.
TEST_F(FolderNameBytesTest, TheLedgerTellsNamesApartByTheirBytes) {
  Scan(Text(kCopies), false);
  ExpectRowsThatExist(2);
  const FrameRow* sent = Row(kCopies + "/M42_\xE9.fits");
  const FrameRow* copy = Row(kCopies + "/M42_\xE8.fits");
  ASSERT_NE(sent, nullptr);
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(sent->Result().FileSize, copy->Result().FileSize);
  ASSERT_EQ(sent->Result().DateObs, copy->Result().DateObs);
  // Both show the same name; only their bytes differ.
  EXPECT_EQ(sent->Name(), copy->Name());

  UploadLedger& ledger = UploadLedger::Current();
  ledger.Invalidate();
  const QString server = QStringLiteral("https://corvane.example");
  const QString account = QStringLiteral("Alice");
  ASSERT_TRUE(ledger.Record(server, account, std::vector<const FrameRow*>{sent}, QStringLiteral("M42")));
  for (const bool reread : {false, true}) {
    SCOPED_TRACE(reread ? "read again from the file" : "in memory");
    if (reread) ledger.Invalidate();
    const auto known = ledger.Known(server, account);
    EXPECT_TRUE(known->contains(UploadLedger::Key(*sent)));
    EXPECT_FALSE(known->contains(UploadLedger::Key(*copy)));
    EXPECT_EQ(known->size(), 1);
  }
  ledger.Invalidate();
}

// The record sent for a frame in a Latin-1 folder names it in UTF-8 text
// (U+FFFD for the byte) while its checksum is read from the file itself, and
// its session record is the one beside it.
TEST_F(FolderNameBytesTest, TheRecordNamesTheFileInUtf8AndReadsItsBytes) {
  Scan(Text(kLatin), false);
  const FrameRow* row = Row(kLatin + "/M42_0001.fits");
  ASSERT_NE(row, nullptr);
  ASSERT_NE(m_vm->Batch()->SessionFiles(), nullptr);
  const auto record = UploadPayloadBuilder::Build(row, {}, m_vm->Batch()->SessionFiles().get());
  ASSERT_TRUE(record.ImageMetaDataRecord);
  const QString filePath = record.ImageMetaDataRecord->FilePath.value_or(QString());
  EXPECT_EQ(filePath, QString::fromStdString(Bytes(kLatin + "/M42_0001.fits")));
  EXPECT_TRUE(filePath.contains(QStringLiteral("Nuit_\uFFFD/")));
  EXPECT_EQ(record.ImageMetaDataRecord->HFR, 2.5);
  EXPECT_TRUE(record.Checksum);
  const std::string json = record.ToJson();
  EXPECT_EQ(QString::fromUtf8(json).toUtf8().toStdString(), json);  // valid UTF-8
}

}  // namespace
}  // namespace Corvane::Test
