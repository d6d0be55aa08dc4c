/*
 * Lets plain synchronous tests drive the main view model's coroutines, and gives each test its own
 * copy of the scan frames to work on. Scan needs a view model from Make first.
 */
#include <gtest/gtest.h>

#include "viewmodels/ViewModelTestSupport.h"

#include <QEventLoop>

#include "support/TestSupport.h"

namespace Corvane::Test {

namespace {

// Turns every outcome into a normal end, so that the loop is always told to quit. The references
// point into RunToEnd's frame, which stays until done is set.
QCoro::Task<> Catching(QCoro::Task<> task, std::exception_ptr& error, bool& done, QEventLoop& loop) {
  try {
    co_await std::move(task);
  } catch (...) {
    error = std::current_exception();
  }
  done = true;
  loop.quit();
}

}  // namespace

std::exception_ptr RunToEnd(QCoro::Task<> task) {
  QEventLoop loop;
  std::exception_ptr error;
  bool done = false;
  auto wrapper = Catching(std::move(task), error, done, loop);
  // A task that never suspends has already called quit, which does nothing before exec; entering
  // the loop then would wait forever.
  if (!done) loop.exec();
  return error;
}

void ViewModelTest::SetUp() {
  std::filesystem::copy(FixtureDir() / "scan" / "lights", Lights(), std::filesystem::copy_options::recursive);
}

void ViewModelTest::TearDown() { Drop(); }

MainViewModel& ViewModelTest::Make() {
  Drop();
  m_vm = std::make_unique<MainViewModel>(m_settings);
  return *m_vm;
}

void ViewModelTest::Drop() {
  if (!m_vm) return;
  m_vm->JoinWorkers();
  m_vm.reset();
}

std::exception_ptr ViewModelTest::Scan(const QString& folders) {
  m_vm->SetFolderPath(folders);
  return RunToEnd(m_vm->ScanAsync());
}

std::vector<std::string> ViewModelTest::RowPaths() const {
  std::vector<std::string> paths;
  for (const auto& row : m_vm->Rows()->Items()) paths.push_back(row->Result().Path);
  return paths;
}

std::filesystem::path ViewModelTest::ScansDb() const { return m_folders.Data() / "Corvane" / "scans.db"; }

int ViewModelTest::StoredRows(const std::string& suffix) const {
  // The empty suffix needs its own condition, since substr with a start of 0 returns the whole
  // path and would not equal it.
  const std::string out = RunPython(
      "import sqlite3, sys\n"
      "db = sqlite3.connect(sys.argv[1])\n"
      "print(db.execute(\"SELECT COUNT(*) FROM frames WHERE substr(path, -length(?)) = ? OR ? = ''\","
      " (sys.argv[2], sys.argv[2], sys.argv[2])).fetchone()[0])\n",
      {ScansDb().string(), suffix});
  return std::stoi(out);
}

}  // namespace Corvane::Test
