// The scan cache against a database that another process holds locked.
// Slow by nature (SQLite waits 5 s on a lock before it reports it busy), so
// these run in their own suite, labelled integration.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "storage/ScanCacheTestSupport.h"

using namespace Brannic::App;
using namespace Corvane::Test;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Holds the database's write lock from a second process for `seconds`.
class WriteLockHolder {
 public:
  WriteLockHolder(const std::string& database, const fs::path& marker, double seconds)
      : m_thread([=] {
          RunPython(
              "import sqlite3, sys, time, pathlib\n"
              "c = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=30)\n"
              "c.execute('BEGIN IMMEDIATE')\n"
              "pathlib.Path(sys.argv[2]).write_text('locked')\n"
              "time.sleep(float(sys.argv[3]))\n"
              "c.execute('COMMIT')\n",
              {database, marker.string(), std::to_string(seconds)});
        }) {
    const auto start = Clock::now();
    while (!fs::exists(marker) && Clock::now() - start < std::chrono::seconds(20))
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fs::exists(marker)) << "the lock holder did not start";
  }
  ~WriteLockHolder() { m_thread.join(); }

 private:
  std::thread m_thread;
};

using ScanCacheLockTest = ScanCacheFixture;

}  // namespace

TEST_F(ScanCacheLockTest, ABatchThatMeetsALockIsTriedAgainUntilItIsFree) {
  const std::string kept = Frame("kept.fits");
  const std::string deleted = Frame("deleted.fits");
  const auto start = Clock::now();
  {
    WriteLockHolder lock(DbPath(), m_dir.Path() / "locked", 6.5);
    m_cache->Put(Measured(kept), false);
    m_cache->Put(Measured(deleted), false);
    fs::remove(deleted);  // gone before its batch can be written
    Flush();
  }
  // Longer than SQLite's own 5 s wait: the batch was retried, not dropped.
  EXPECT_GE(Clock::now() - start, std::chrono::seconds(6));
  EXPECT_EQ(Sql("SELECT path FROM frames"), kept + "\n");
  EXPECT_TRUE(m_cache->TryGet(kept, true).has_value());
}

TEST_F(ScanCacheLockTest, DisposeWaitsAtMostFiveSecondsForTheWriter) {
  std::vector<std::string> paths;
  for (const char* name : {"a.fits", "b.fits", "c.fits"}) paths.push_back(Frame(name));
  WriteLockHolder lock(DbPath(), m_dir.Path() / "locked", 8);
  for (int i = 0; i < 3000; ++i) m_cache->Put(Measured(paths[i % 3], 5), false);
  const int pending = m_cache->PendingCount();
  EXPECT_GT(pending, 0);

  const auto start = Clock::now();
  m_cache->Dispose();
  const auto waited = Clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(4900));
  EXPECT_LT(waited, std::chrono::milliseconds(6500));

  m_cache->Put(Measured(paths[0], 5), false);  // dropped: the cache takes no more writes
  EXPECT_EQ(m_cache->PendingCount(), pending);

  // The writer carries on by itself once the lock is gone.
  const auto drain = Clock::now();
  while (m_cache->PendingCount() > 0 && Clock::now() - drain < std::chrono::seconds(40))
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(m_cache->PendingCount(), 0);
  EXPECT_EQ(Sql("SELECT count(*) FROM frames"), "3\n");
}
