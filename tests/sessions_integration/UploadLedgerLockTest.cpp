// The upload ledger against a file another process holds locked. Each case
// waits out the ledger's 3 s busy time, so these run apart from the unit suite.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "sessions/LedgerTestSupport.h"

using namespace Brannic::App;
using namespace Corvane::Test;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kServer = "https://corvane.example";
constexpr const char* kAccount = "Alice";

// A second process that opens the ledger, runs `statements` (leaving its
// transaction open) and holds on for `seconds`.
class LockHolder {
 public:
  // The lambda copies its arguments because the thread goes on using them after the constructor
  // has returned. The script splits the statements at every semicolon, so a semicolon inside a
  // literal would cut that statement in two.
  LockHolder(const fs::path& database, const fs::path& marker, const std::string& statements, double seconds)
      : m_thread([=] {
          // isolation_level=None stops Python from managing transactions itself, so the BEGIN
          // among the statements keeps its lock through the sleep until the COMMIT.
          RunPython(
              "import sqlite3, sys, time, pathlib\n"
              "c = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=30)\n"
              "for s in bytes.fromhex(sys.argv[4]).decode().split(';'):\n"
              "    c.execute(s)\n"
              "pathlib.Path(sys.argv[2]).write_text('locked')\n"
              "time.sleep(float(sys.argv[3]))\n"
              "c.execute('COMMIT')\n",
              {database.string(), marker.string(), std::to_string(seconds), Hex(statements)});
        }) {
    // The marker is written after the statements have run, so once it exists the lock is held and
    // the test can start timing.
    const auto start = Clock::now();
    while (!fs::exists(marker) && Clock::now() - start < std::chrono::seconds(20))
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fs::exists(marker)) << "the lock holder did not start";
  }
  // The join waits for the COMMIT, so code after the holder's scope finds the file unlocked.
  ~LockHolder() { m_thread.join(); }

 private:
  std::thread m_thread;
};

using UploadLedgerLockTest = LedgerFixture;

}  // namespace

TEST_F(UploadLedgerLockTest, AnExclusiveLockGivesAnEmptyLedgerAfterTheBusyWait) {
  Ledger().Record(kServer, kAccount, Keys({"a|1|"}), "M 31");
  std::chrono::steady_clock::duration waited{};
  // A start value other than 0, so that the check for an empty ledger cannot pass by default.
  std::size_t size = 99;
  {
    // BEGIN IMMEDIATE alone would still let readers in under WAL; exclusive locking mode shuts
    // them out too.
    LockHolder lock(DbPath(), DbPath().parent_path() / "locked",
                    "PRAGMA locking_mode=EXCLUSIVE;BEGIN IMMEDIATE;"
                    "INSERT INTO uploaded VALUES ('x', 'y', 'z', 't', 1)",
                    4.5);
    const auto start = Clock::now();
    size = Ledger().Known(kServer, kAccount)->size();
    waited = Clock::now() - start;
  }
  EXPECT_EQ(size, 0u);
  // The holder sleeps 4.5 s, so a wait between 2.5 and 4.4 s shows that the ledger gave up by
  // itself and was not let in by the COMMIT.
  EXPECT_GE(waited, std::chrono::milliseconds(2500));
  EXPECT_LT(waited, std::chrono::milliseconds(4400));
  // The failed read is remembered until Invalidate; then the row is back.
  EXPECT_TRUE(Ledger().Known(kServer, kAccount)->isEmpty());
  Ledger().Invalidate();
  EXPECT_EQ(Sorted(*Ledger().Known(kServer, kAccount)), (std::vector<QString>{"a|1|"}));
}

TEST_F(UploadLedgerLockTest, AWriteLockFailsTheRecordButTheFramesCountInMemory) {
  Ledger().Record(kServer, kAccount, Keys({"a|1|"}), "M 31");
  std::chrono::steady_clock::duration waited{};
  {
    LockHolder lock(DbPath(), DbPath().parent_path() / "locked", "BEGIN IMMEDIATE", 4.5);
    // Readers are not blocked by a writer in WAL mode.
    EXPECT_EQ(Sorted(*Ledger().Known(kServer, kAccount)), (std::vector<QString>{"a|1|"}));
    const auto start = Clock::now();
    const UploadLedger::Written written = Ledger().Record(kServer, kAccount, Keys({"b|1|"}), "M 31");
    waited = Clock::now() - start;
    EXPECT_EQ(written.Problem, UploadLedger::WriteProblem::Busy) << "the run names the lock, not the disk";
    // The key that could not be written is still counted, so memory holds two frames while the
    // file holds one.
    EXPECT_EQ(Sorted(*Ledger().Known(kServer, kAccount)), (std::vector<QString>{"a|1|", "b|1|"}));
  }
  EXPECT_GE(waited, std::chrono::milliseconds(2500));
  EXPECT_LT(waited, std::chrono::milliseconds(4400));
  EXPECT_EQ(Sql("SELECT frame FROM uploaded"), "a|1|\n");
  // Invalidate drops what was kept in memory; the next Known reads the file again and b|1| is
  // gone.
  Ledger().Invalidate();
  EXPECT_EQ(Sorted(*Ledger().Known(kServer, kAccount)), (std::vector<QString>{"a|1|"}));
  // A busy file must not be mistaken for a damaged one and set aside.
  EXPECT_FALSE(fs::exists(DbPath().string() + ".damaged"));
}
