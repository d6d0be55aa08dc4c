#pragma once

#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QString>

#include <qcoro/qcorotask.h>

#include "storage/AppSettings.h"
#include "storage/StorageTestSupport.h"
#include "viewmodels/MainViewModel.h"

namespace Corvane::Test {

using Brannic::App::AppSettings;
using Brannic::App::ViewModels::MainViewModel;

// Runs `task` to its end in a nested event loop and returns the error it
// ended with, if any (QCoro::waitFor would hang on one).
std::exception_ptr RunToEnd(QCoro::Task<> task);

// Per-user folders in a temporary home, the settings of the view model, and
// a copy of the scan fixtures ("lights": see tools/fixtures/gen_scan.py) that
// tests may change. View models made with Make() have their workers joined
// before they are destroyed.
class ViewModelTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  MainViewModel& Make();
  // Destroys the current view model after joining its workers.
  void Drop();
  // Scans `folders` (a folder-set text) with the current view model to the
  // end of the command (session-file step included); the error it ended
  // with, if any.
  std::exception_ptr Scan(const QString& folders);
  std::exception_ptr Scan(const std::filesystem::path& folder) { return Scan(QString::fromStdString(folder.string())); }

  // The copied fixture folder and a file in it.
  std::filesystem::path Lights() const { return m_frames.Path() / "lights"; }
  std::filesystem::path Frames() const { return m_frames.Path(); }
  // The paths of the frames table, in table order.
  std::vector<std::string> RowPaths() const;
  // Rows of "frames" in scans.db, counted by Python's sqlite3 (all, or those
  // whose path ends with `suffix`).
  int StoredRows(const std::string& suffix = "") const;
  std::filesystem::path ScansDb() const;

  UserFolders m_folders;
  AppSettings m_settings;
  TempDir m_frames;
  std::unique_ptr<MainViewModel> m_vm;
};

}  // namespace Corvane::Test
