#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <qcoro/qcorotask.h>

#include <filesystem>
#include <memory>
#include <string>

#include "storage/SampleResults.h"
#include "storage/ScanCache.h"
#include "storage/StorageTestSupport.h"

namespace Corvane::Test {

// A scan cache in a fresh folder, frame files to store, and a look at the
// database from outside through Python's sqlite3 module.
class ScanCacheFixture : public testing::Test {
 protected:
  void SetUp() override {
    EnsureCoreApplication();
    std::filesystem::create_directories(m_dir.Path() / "frames");
    Open();
  }

  void Open() {
    m_cache = Brannic::App::ScanCache::TryOpen(QString::fromStdString(DbPath()));
    ASSERT_NE(m_cache, nullptr);
  }
  std::string DbPath() const { return m_dir.File("scans.db"); }

  // Writes a frame file and returns its path.
  std::string Frame(const std::string& name, const std::string& content = "frame bytes") {
    const auto path = m_dir.Path() / "frames" / name;
    std::filesystem::create_directories(path.parent_path());
    WriteText(path, content);
    return path.string();
  }

  Brannic::Engine::FrameResult Measured(const std::string& path, int stars = 50) {
    return MeasuredLight(path, static_cast<std::int64_t>(std::filesystem::file_size(path)), stars);
  }

  void Flush() { QCoro::waitFor(m_cache->FlushAsync()); }
  void Store(const Brannic::Engine::FrameResult& result) {
    m_cache->Put(result, false);
    Flush();
  }

  // Runs `sql` on the database with Python's sqlite3 and returns the rows,
  // one a line, columns joined by "|".
  std::string Sql(const std::string& sql) {
    return RunPython(
        "import sqlite3, sys\n"
        "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
        "for row in c.execute(r\"\"\"" + sql + "\"\"\").fetchall():\n"
        "    print('|'.join(str(v) for v in row))\n"
        "c.close()\n",
        {DbPath()});
  }

  TempDir m_dir;
  std::shared_ptr<Brannic::App::ScanCache> m_cache;
};

}  // namespace Corvane::Test
