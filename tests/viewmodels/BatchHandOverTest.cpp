#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <qcoro/qcorotask.h>

#include "storage/AppSettings.h"
#include "storage/StorageTestSupport.h"
#include "support/TestSupport.h"
#include "viewmodels/MainViewModel.h"

namespace {

using Brannic::App::AppSettings;
using Brannic::App::ViewModels::MainViewModel;
using Corvane::Test::RunPython;
using Corvane::Test::TempDir;
using Corvane::Test::UserFolders;

// The main view model hands its uploadable frames to the Upload tab at the
// end of a scan and when the scan is cleared. Frames written by astropy.
class BatchHandOverTest : public testing::Test {
 protected:
  BatchHandOverTest() {
    m_settings.KeepScans = false;
    m_settings.MeasureStars = false;
    RunPython(
        "import sys, numpy as np\n"
        "from astropy.io import fits\n"
        "def write(name, header):\n"
        "    h = fits.Header()\n"
        "    for k, v in header.items(): h[k] = v\n"
        "    fits.PrimaryHDU(np.zeros((16, 16), dtype=np.uint16), header=h).writeto(sys.argv[1] + '/' + name)\n"
        "rig = {'IMAGETYP': 'Light Frame', 'TELESCOP': 'RedCat 51', 'INSTRUME': 'ZWO ASI2600MC Pro',\n"
        "       'FOCALLEN': 250.0, 'XPIXSZ': 3.76, 'EXPTIME': 120.0}\n"
        "for i in range(3):\n"
        "    write('m31_%d.fits' % i, dict(rig, OBJECT='M31', **{'DATE-OBS': '2025-03-01T22:1%d:00' % i}))\n"
        "write('m31_stack.fits', dict(rig, OBJECT='M31', EXPTIME=3600.0, **{'DATE-OBS': '2025-03-01T23:00:00'}))\n"
        "write('dark.fits', dict(rig, IMAGETYP='Dark Frame', **{'DATE-OBS': '2025-03-01T23:10:00'}))\n",
        {m_frames.Path().string()});
  }

  UserFolders m_folders;  // first: settings and ledger land here
  TempDir m_frames;
  AppSettings m_settings;
};

TEST_F(BatchHandOverTest, AScanEndsWithTheUploadTabRebuiltAndClearingEmptiesIt) {
  MainViewModel main(m_settings);
  ASSERT_NE(main.Batch(), nullptr);
  EXPECT_EQ(main.Batch()->parent(), &main);
  // The staging polls wait on the clock of the account's client.
  ASSERT_NE(main.Batch()->Channel(), nullptr);
  EXPECT_EQ(main.Batch()->Channel()->StagingClock(), main.Publish()->ClientClock());
  main.SetFolderPath(QString::fromStdString(m_frames.Path().string()));
  QCoro::waitFor(main.ScanAsync());
  main.JoinWorkers();

  // Three lights and a stack go to the Upload tab; the dark does not.
  EXPECT_EQ(main.Batch()->Frames().size(), 4u);
  EXPECT_EQ(main.Publish()->Frames().size(), 4u);
  ASSERT_EQ(main.Batch()->Groups().size(), 1u);
  EXPECT_EQ(main.Batch()->Groups()[0]->FrameCount(), 3);
  EXPECT_EQ(main.Batch()->Status().toStdString(),
            "1 group from 3 light frames. 1 left out: it looks processed or stacked (float data, over 10 minutes, "
            "or a stacking tool's name).");

  main.ClearScan();
  EXPECT_TRUE(main.Batch()->Frames().empty());
  EXPECT_TRUE(main.Publish()->Frames().empty());
  EXPECT_TRUE(main.Batch()->Groups().empty());
  EXPECT_EQ(main.SessionFiles(), nullptr);
  EXPECT_EQ(main.Batch()->Status().toStdString(),
            "Scan a folder, then match its sessions to your Corvane locations and equipment here.");
}

}  // namespace
