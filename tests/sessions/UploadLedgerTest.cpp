/*
 * The tests drive the ledger of uploaded frames and check most steps from two sides: in the map
 * that Known hands out and in the SQLite file, read or changed past the ledger with Sql, Exec and
 * RunPython. The map is a cache for one server and account at a time. Record and Forget write to
 * the file and bring that same map up to date, while Invalidate drops it so that the next Known
 * reads the file again. A test that plants rows after the map was filled therefore has to call
 * Invalidate before it can see them.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <QSet>

#include "engine/FrameResult.h"
#include "sessions/FrameRow.h"
#include "sessions/LedgerTestSupport.h"
#include "storage/NativePaths.h"

using namespace Brannic::App;
using namespace Corvane::Test;
using Brannic::Engine::FrameResult;
using Brannic::Engine::UtcTime;
namespace fs = std::filesystem;

namespace {

// Written the way UploadLedger::Server normalises an address, in lower case and without a closing
// slash. The raw SQL in these tests repeats this text, so its rows meet the ledger's own rows only
// while the two stay equal.
constexpr const char* kServer = "https://corvane.example";
constexpr const char* kAccount = "Alice";

// Fills just the three fields a ledger key is made from.
FrameResult Result(const char* path, std::int64_t size, const char* dateObs) {
  FrameResult result;
  result.Path = path;
  result.FileSize = size;
  result.DateObs = dateObs;
  return result;
}

using UploadLedgerTest = LedgerFixture;

}  // namespace

// The parts are joined with a bar, and a part without a value keeps its place: a missing DATE-OBS
// leaves a closing bar, and a size of 0 is written as 0. Leaving the folder out lets a copy of a
// frame elsewhere count as the same upload.
TEST(UploadLedgerKeyTest, FileNameSizeAndDateObsWithoutTheFolder) {
  struct Case {
    const char* name;
    FrameResult result;
    const char* key;
  } cases[] = {
      {"plain", Result("/data/M31/Light_001.FITS", 33560640, "2024-03-01T21:04:05.123"),
       "Light_001.FITS|33560640|2024-03-01T21:04:05.123"},
      {"no DATE-OBS", Result("/data/a b.fit", 5, ""), "a b.fit|5|"},
      {"no folder", Result("frame.xisf", 0, "x"), "frame.xisf|0|x"},
      {"other folder, same key", Result("/backup/copy/Light_001.FITS", 33560640, "2024-03-01T21:04:05.123"),
       "Light_001.FITS|33560640|2024-03-01T21:04:05.123"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(UploadLedger::Key(c.result), QString::fromUtf8(c.key));
  }
}

TEST(UploadLedgerKeyTest, ServerKeyIgnoresCaseBlanksAndTrailingSlashes) {
  // Four spellings of one address must give one key, or the same server would get separate sets of
  // rows.
  for (const char* address : {"https://Corvane.Example", " https://corvane.example/ ", "https://corvane.example///",
                              "\thttps://CORVANE.EXAMPLE/\n"}) {
    SCOPED_TRACE(address);
    EXPECT_EQ(UploadLedger::Server(address), "https://corvane.example");
  }
  // Slashes are cut at the end only, so a path stays part of the address.
  EXPECT_EQ(UploadLedger::Server("https://corvane.example/api/"), "https://corvane.example/api");
  EXPECT_EQ(UploadLedger::Server("   "), "");
}

TEST_F(UploadLedgerTest, RecordsIntoAPrivateWalDatabaseWithTheExactSchema) {
  Ledger().Record(kServer, kAccount, Keys({"a.fits|1|2024-01-01", "b.fits|2|"}), "M 31");

  // Folder and file belong to their owner alone: 0700 for the folder, 0600 for the database.
  EXPECT_EQ(ModeOf(Folder()), 0700u);
  EXPECT_EQ(ModeOf(DbPath()), 0600u);
  // WAL mode is stored in the database file itself, so this separate connection sees it too.
  EXPECT_EQ(Sql("PRAGMA journal_mode"), "wal\n");
  // sqlite_master keeps the text of the CREATE statement with its line breaks, spacing and SQL
  // comments. A change to any of these in the ledger's statement fails here, even when the columns
  // stay the same.
  EXPECT_EQ(Sql("SELECT sql FROM sqlite_master WHERE name = 'uploaded'"),
            "CREATE TABLE uploaded (\n"
            "    server   TEXT NOT NULL,\n"
            "    account  TEXT NOT NULL,\n"
            "    frame    TEXT NOT NULL,   -- file name | size | DATE-OBS\n"
            "    target   TEXT NOT NULL,\n"
            "    uploaded INTEGER NOT NULL, -- UTC ticks\n"
            "    PRIMARY KEY (server, account, frame)\n"
            ")\n");
  // The tick count depends on when the test runs, so its type is compared here and its value is
  // left to the Python check below.
  EXPECT_EQ(Sql("SELECT server, account, frame, target, typeof(uploaded) FROM uploaded ORDER BY frame"),
            "https://corvane.example\tAlice\ta.fits|1|2024-01-01\tM 31\tinteger\n"
            "https://corvane.example\tAlice\tb.fits|2|\tM 31\tinteger\n");
  // The stored ticks are now, counted from 0001-01-01 UTC as Python's datetime counts.
  const std::string drift = RunPython(
      "import sqlite3, sys, datetime\n"
      "c = sqlite3.connect(sys.argv[1])\n"
      "epoch = datetime.datetime(1, 1, 1, tzinfo=datetime.timezone.utc)\n"
      "for (t,) in c.execute('SELECT DISTINCT uploaded FROM uploaded'):\n"
      "    stored = epoch + datetime.timedelta(microseconds=t // 10)\n"
      "    print(abs((datetime.datetime.now(datetime.timezone.utc) - stored).total_seconds()) < 120)\n",
      {DbPath().string()});
  // A tick is 100 ns, which is why the script divides by 10 to get microseconds. The query is
  // DISTINCT and one line is expected, so this also shows that both rows of one Record call carry
  // the same stamp.
  EXPECT_EQ(drift, "True\n");
}

TEST_F(UploadLedgerTest, ReadsTicksAsPythonsDatetimeWritesThem) {
  Ledger().Record(kServer, kAccount, {}, "");  // creates the file
  RunPython(
      "import sqlite3, sys, datetime\n"
      "utc = datetime.timezone.utc\n"
      "epoch = datetime.datetime(1, 1, 1, tzinfo=utc)\n"
      "def ticks(d): return (d - epoch) // datetime.timedelta(microseconds=1) * 10\n"
      "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
      "rows = [('a', ticks(datetime.datetime(2024, 3, 1, 12, 0, 0, 123456, tzinfo=utc)) + 7),\n"
      "        ('b', ticks(datetime.datetime(1, 1, 1, tzinfo=utc))),\n"
      "        ('c', ticks(datetime.datetime(9999, 12, 31, 23, 59, 59, 999999, tzinfo=utc)) + 9)]\n"
      "for frame, t in rows:\n"
      "    c.execute('INSERT INTO uploaded VALUES (?, ?, ?, ?, ?)', ('https://corvane.example', 'Alice', frame, 'M 31', t))\n",
      {DbPath().string()});
  // No Invalidate is needed before this call: nothing has asked for the map yet, so it is read
  // from the file with the planted rows in it.
  const auto known = Ledger().Known(kServer, kAccount);
  using namespace std::chrono;
  // The 7 extra ticks are 700 ns, finer than a Python datetime can hold. They must survive the
  // read, so a conversion through whole microseconds would fail the comparison.
  const auto expected = UtcTime(sys_days(year(2024) / 3 / 1)) + hours(12) + microseconds(123456) +
                        Brannic::Engine::Ticks(7);
  ASSERT_EQ(Sorted(*known), (std::vector<QString>{"a", "b", "c"}));
  EXPECT_EQ(known->value("a"), expected);
  // Both ends of the range are valid: 0 ticks is the first moment of year 1, and the last
  // microsecond of year 9999 plus 9 ticks is exactly kMaxTicks.
  EXPECT_EQ(UploadLedger::ToTicks(known->value("b")), 0);
  EXPECT_EQ(UploadLedger::ToTicks(known->value("c")), UploadLedger::kMaxTicks);
}

TEST_F(UploadLedgerTest, ATickCountOutOfRangeEndsTheReadKeepingEarlierRows) {
  Ledger().Record(kServer, kAccount, Keys({"a", "c"}), "M 31");
  // One more than kMaxTicks, 3155378975999999999, and so the smallest count that is too large.
  Exec("INSERT INTO uploaded VALUES ('https://corvane.example', 'Alice', 'b', 'M 31', 3155378976000000000)");
  Ledger().Invalidate();
  // Rows come in key order (the primary key's index): "a" was read before the bad "b".
  const auto known = Ledger().Known(kServer, kAccount);
  // "c" has a valid stamp and is still absent, because the read stops at the bad row instead of
  // skipping it.
  EXPECT_EQ(Sorted(*known), (std::vector<QString>{"a"}));
  // This compares the pointers, not the contents: a read that ended early is cached like a full
  // one.
  EXPECT_EQ(Ledger().Known(kServer, kAccount), known);  // remembered until Invalidate
  // The same at the lower end, where -1 is the first count below the range.
  Exec("UPDATE uploaded SET uploaded = -1 WHERE frame = 'b'");
  Ledger().Invalidate();
  EXPECT_EQ(Sorted(*Ledger().Known(kServer, kAccount)), (std::vector<QString>{"a"}));
}

TEST_F(UploadLedgerTest, FoundAgainAfterInvalidateAndFromAnotherProcess) {
  const auto before = Ledger().Known(kServer, kAccount);
  // With nothing recorded the answer is an empty map, not a null pointer.
  EXPECT_TRUE(before->isEmpty());
  Ledger().Record(kServer, kAccount, Keys({"a|1|", "b|2|"}), "M 31");
  EXPECT_EQ(Sorted(*before), (std::vector<QString>{"a|1|", "b|2|"}));  // the cache itself, updated in place

  Ledger().Invalidate();
  const auto reread = Ledger().Known(kServer, kAccount);
  // Invalidate makes the next read build a new map. The old one stays readable through the pointer
  // held here, which the stamp comparison below relies on.
  EXPECT_NE(reread, before);
  EXPECT_EQ(Sorted(*reread), (std::vector<QString>{"a|1|", "b|2|"}));
  // The stamp put into the cache by Record equals the one read back from the file, so nothing is
  // rounded on the way to disk.
  EXPECT_EQ(reread->value("a|1|"), before->value("a|1|"));

  // Rows another process adds show after Invalidate, not before.
  Exec("INSERT INTO uploaded VALUES ('https://corvane.example', 'Alice', 'c|3|', 'M 42', 638450000000000000)");
  // Still 2, because the cached map answers and the file is not looked at.
  EXPECT_EQ(Ledger().Known(kServer, kAccount)->size(), 2);
  Ledger().Invalidate();
  EXPECT_EQ(Sorted(*Ledger().Known(kServer, kAccount)), (std::vector<QString>{"a|1|", "b|2|", "c|3|"}));
}

TEST_F(UploadLedgerTest, AccountsAndAddressesAreKeptApart) {
  Ledger().Record(kServer, "Alice", Keys({"alice|1|"}), "M 31");
  // Account names are compared with their case, unlike server addresses, so this row belongs to
  // another account than the one above.
  Ledger().Record(kServer, "alice", Keys({"lower|1|"}), "M 31");
  Ledger().Record("https://other.example", "Alice", Keys({"other|1|"}), "M 31");
  // This address differs from kServer in case, blanks and slashes but normalises to it, so the key
  // joins the first account's rows.
  Ledger().Record(" HTTPS://Corvane.example// ", "Alice", Keys({"variant|1|"}), "M 31");

  struct Case {
    const char* server;
    const char* account;
    std::vector<QString> keys;
  } cases[] = {
      {kServer, "Alice", {"alice|1|", "variant|1|"}},
      {"https://CORVANE.example/", "Alice", {"alice|1|", "variant|1|"}},
      {kServer, "alice", {"lower|1|"}},
      {kServer, "ALICE", {}},
      {"https://other.example", "Alice", {"other|1|"}},
      {"https://other.example", "alice", {}},
  };
  // The first two cases ask for the same pair in two spellings. After them the server or account
  // changes from case to case, so the cached map cannot answer and the rows come from the file.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.server) + " " + c.account);
    EXPECT_EQ(Sorted(*Ledger().Known(c.server, c.account)), c.keys);
  }
  // Two servers remain from three spellings: addresses are normalised before they are stored, not
  // just when they are looked up.
  EXPECT_EQ(Sql("SELECT DISTINCT server FROM uploaded ORDER BY server"),
            "https://corvane.example\nhttps://other.example\n");
}

TEST_F(UploadLedgerTest, RecordReplacesAndForgetRemoves) {
  Ledger().Record(kServer, kAccount, Keys({"a|1|", "b|1|"}), "M 31");
  // Sets every stamp to a tiny known value, so that a row written later stands out by its larger
  // one.
  Exec("UPDATE uploaded SET uploaded = 1");
  Ledger().Record(kServer, kAccount, Keys({"a|1|"}), "M 42");
  // "a" has the new target and a new stamp, which shows as 1 in the last column. "b" was not in
  // the second call and keeps its old target and the planted stamp.
  EXPECT_EQ(Sql("SELECT frame, target, uploaded > 1 FROM uploaded ORDER BY frame"), "a|1|\tM 42\t1\nb|1|\tM 31\t0\n");

  const auto known = Ledger().Known(kServer, kAccount);
  // Forgetting a key that is not there changes neither the file nor the map.
  Ledger().Forget(kServer, kAccount, Keys({"missing|1|"}));
  EXPECT_EQ(Sql("SELECT count(*) FROM uploaded"), "2\n");
  EXPECT_EQ(known->size(), 2);
  Ledger().Forget(kServer, kAccount, Keys({"a|1|"}));
  EXPECT_EQ(Sql("SELECT frame FROM uploaded"), "b|1|\n");
  // The map fetched before Forget has lost the entry too, so a caller that holds it need not ask
  // again.
  EXPECT_EQ(Sorted(*known), (std::vector<QString>{"b|1|"}));
  // Another account's rows are not touched.
  Ledger().Forget(kServer, "Bob", Keys({"b|1|"}));
  EXPECT_EQ(Sql("SELECT frame FROM uploaded"), "b|1|\n");
}

TEST_F(UploadLedgerTest, KnownForAnotherAccountReplacesTheCache) {
  Ledger().Record(kServer, "Bob", Keys({"bob|1|"}), "M 31");
  const auto alice = Ledger().Known(kServer, "Alice");
  // Takes the single cache place from the first account. The map that account was given lives on
  // through its pointer but no longer follows the ledger.
  const auto bob = Ledger().Known(kServer, "Bob");
  EXPECT_EQ(Sorted(*bob), (std::vector<QString>{"bob|1|"}));
  // Alice's record goes to the file, the cache (Bob's) stays as it was.
  Ledger().Record(kServer, "Alice", Keys({"alice|1|"}), "M 31");
  EXPECT_EQ(Sorted(*bob), (std::vector<QString>{"bob|1|"}));
  // The earlier map stays empty although the row was stored: Record updates the current cache, and
  // this map is no longer it.
  EXPECT_TRUE(alice->isEmpty());
  EXPECT_EQ(Sql("SELECT frame FROM uploaded WHERE account = 'Alice'"), "alice|1|\n");
  // Asking again leads back to the file, where the row is found.
  EXPECT_EQ(Sorted(*Ledger().Known(kServer, "Alice")), (std::vector<QString>{"alice|1|"}));
}

TEST_F(UploadLedgerTest, ADamagedFileIsSetAsideAndAFreshOneTakesTheUpload) {
  fs::create_directories(Folder());
  // Text that does not begin with SQLite's header, so the file cannot be opened as a database.
  const std::string garbage(8192, 'x');
  WriteText(DbPath(), garbage);
  WriteText(DbPath().string() + "-wal", "old log");
  WriteText(DbPath().string() + "-shm", "old index");

  // This one call meets the damage, moves the file aside and starts a new one. The caller sees
  // just an empty map.
  EXPECT_TRUE(Ledger().Known(kServer, kAccount)->isEmpty());
  EXPECT_EQ(ReadText(DbPath().string() + ".damaged"), garbage);
  // The log moves together with its database. Left in place it would lie beside the fresh file, to
  // which it does not belong.
  EXPECT_EQ(ReadText(DbPath().string() + ".damaged-wal"), "old log");
  // The query succeeds, so the fresh file already has its table before anything is recorded.
  EXPECT_EQ(Sql("SELECT count(*) FROM uploaded"), "0\n");
  EXPECT_EQ(ModeOf(DbPath()), 0600u);

  Ledger().Record(kServer, kAccount, Keys({"a|1|"}), "M 31");
  EXPECT_EQ(Sql("SELECT frame FROM uploaded"), "a|1|\n");

  // A damaged file met while writing: the upload lands in the fresh one.
  Ledger().Invalidate();
  // This begins like a real database, but the rest of the header is zero, including the page size,
  // which is not a valid one. The damage thus lies behind the opening text that the first case
  // already lacked.
  WriteText(DbPath(), "SQLite format 3" + std::string(200, '\0'));
  // Without the log and its index, SQLite cannot take pages of the previous database from there
  // and read past the damage.
  fs::remove(DbPath().string() + "-wal");
  fs::remove(DbPath().string() + "-shm");
  Ledger().Record(kServer, kAccount, Keys({"b|1|"}), "M 31");
  // "a" went away with the damaged file, so the fresh one holds just the upload that met the
  // damage.
  EXPECT_EQ(Sql("SELECT frame FROM uploaded"), "b|1|\n");
  EXPECT_EQ(Sorted(*Ledger().Known(kServer, kAccount)), (std::vector<QString>{"b|1|"}));
}

// Places the ledger cannot be written, whoever runs the test (root too):
// the folder's or the file's place taken by something else. The writes keep
// to memory and say that the file did not take them.
TEST_F(UploadLedgerTest, WritesTheFileDidNotTakeAreReportedAndKeptInMemory) {
  struct Case {
    const char* name;
    // Puts the obstacle in place. It runs inside the loop, after the clean-up, because the third
    // case first needs a working ledger.
    std::function<void()> block;
  } cases[] = {
      {"a file in place of the folder",
       [&] {
         // Makes the parent alone, so that the ledger folder's own path is free to be taken by a
         // plain file.
         fs::create_directories(m_folders.Data());
         WriteText(Folder(), "not a folder");
       }},
      {"a folder in place of the file", [&] { fs::create_directories(DbPath()); }},
      {"a folder in place of the file, after a good read",
       [&] {
         // Fills the file and the cache first, then swaps the folder out underneath them. The
         // ledger starts this case with "old|1|" in memory and no file behind it.
         Ledger().Record(kServer, kAccount, Keys({"old|1|"}), "M 31");
         Ledger().Known(kServer, kAccount);
         fs::remove_all(Folder());
         fs::create_directories(DbPath());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the obstacle and the cache of the case before, so the cases do not depend on each
    // other.
    fs::remove_all(m_folders.Data());
    Ledger().Invalidate();
    c.block();

    const auto known = Ledger().Known(kServer, kAccount);
    const bool hadOld = known->contains("old|1|");
    // The same pointer comes back, so a file that could not be read is also remembered and the
    // frames added below have a lasting place.
    EXPECT_EQ(Ledger().Known(kServer, kAccount), known);
    // Nothing can be made where the ledger belongs: not a matter of space.
    EXPECT_EQ(Ledger().Record(kServer, kAccount, Keys({"a|1|", "b|1|"}), "M 31").Problem,
              UploadLedger::WriteProblem::NotWritable);
    EXPECT_TRUE(known->contains("a|1|") && known->contains("b|1|")) << "the frames count for the rest of the run";
    // Forget works on the map even when the file refuses, so "a|1|" and, in the third case,
    // "old|1|" are gone from memory while "b|1|" stays.
    EXPECT_EQ(Ledger().Forget(kServer, kAccount, Keys({"a|1|", "old|1|"})).Problem,
              UploadLedger::WriteProblem::NotWritable);
    // The flag is printed on failure and tells whether the case began with a filled cache.
    EXPECT_EQ(Sorted(*Ledger().Known(kServer, kAccount)), (std::vector<QString>{"b|1|"})) << hadOld;
    EXPECT_EQ(Ledger().Known(kServer, kAccount), known);
    // The obstacle is not treated like a damaged file: no fresh database has taken its place.
    EXPECT_FALSE(fs::is_regular_file(DbPath()));
  }

  // Once the place is free again, writes say they were stored.
  fs::remove_all(m_folders.Data());
  // Drops the map that still holds "b|1|" from the last case, an entry that never reached a file.
  Ledger().Invalidate();
  // The result of a write counts as true when the file took it, and otherwise carries the Problem
  // checked above.
  EXPECT_TRUE(Ledger().Record(kServer, kAccount, Keys({"a|1|"}), "M 31"));
  // A key without a row does not make Forget fail.
  EXPECT_TRUE(Ledger().Forget(kServer, kAccount, Keys({"a|1|", "missing|1|"})));
  EXPECT_EQ(Sql("SELECT count(*) FROM uploaded"), "0\n");
}

// The cause a failed write names, from SQLite's primary and extended codes.
TEST(UploadLedgerProblemTest, SqliteCodesNameTheirCause) {
  using Problem = UploadLedger::WriteProblem;
  // An extended code carries its primary code in the low byte: SQLITE_BUSY_SNAPSHOT is 517, and
  // 517 & 0xFF is 5, SQLITE_BUSY. The extended codes listed here must name the same cause as their
  // primary code.
  const struct {
    int code;
    Problem problem;
  } rows[] = {
      {SQLITE_OK, Problem::None},
      {SQLITE_FULL, Problem::NoSpace},
      {SQLITE_READONLY, Problem::NotWritable},
      {SQLITE_READONLY_DBMOVED, Problem::NotWritable},
      {SQLITE_CANTOPEN, Problem::NotWritable},
      {SQLITE_CANTOPEN_ISDIR, Problem::NotWritable},
      {SQLITE_PERM, Problem::NotWritable},
      {SQLITE_BUSY, Problem::Busy},
      {SQLITE_BUSY_SNAPSHOT, Problem::Busy},
      {SQLITE_LOCKED, Problem::Busy},
      {SQLITE_IOERR, Problem::Other},
      {SQLITE_IOERR_WRITE, Problem::Other},
      {SQLITE_CORRUPT, Problem::Other},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.code);
    EXPECT_EQ(UploadLedger::ProblemOf(row.code), row.problem);
  }
}

TEST_F(UploadLedgerTest, RowsInOtherFoldersWithTheSameKeyShareAnEntry) {
  FrameRow here(Result("/night1/Light_001.fits", 100, "2024-03-01T21:00:00"));
  FrameRow copy(Result("/backup/night1/Light_001.fits", 100, "2024-03-01T21:00:00"));
  FrameRow other(Result("/night1/Light_002.fits", 100, "2024-03-01T21:00:00"));
  // Record and Forget accept pointers to rows as well as ready keys, in a std::vector or a QList.
  const std::vector<FrameRow*> uploaded{&here};
  Ledger().Record(kServer, kAccount, uploaded, "M 31");
  const auto known = Ledger().Known(kServer, kAccount);
  EXPECT_TRUE(known->contains(UploadLedger::Key(copy)));
  EXPECT_FALSE(known->contains(UploadLedger::Key(other)));
  // The entry was made from the first row and is removed through its copy, because the two share
  // one key.
  Ledger().Forget(kServer, kAccount, QList<FrameRow*>{&copy});
  EXPECT_TRUE(known->isEmpty());
  EXPECT_EQ(Sql("SELECT count(*) FROM uploaded"), "0\n");
}

// A name that is not UTF-8 (Latin-1) keeps its bytes in the key and in the
// file, so two names that differ in such a byte are two frames; UTF-8 names
// keep the keys earlier ledgers hold.
TEST_F(UploadLedgerTest, NamesThatAreNotUtf8AreKeyedByTheirBytes) {
  const char* date = "2024-03-01T21:00:00";
  // A lone E9 byte is not valid UTF-8. The folder has one as well, but just the file name reaches
  // the key.
  FrameRow latin(Result("/night\xE9/M31_\xE9.fits", 100, date));
  FrameRow otherByte(Result("/night\xE9/M31_\xE8.fits", 100, date));
  FrameRow utf8(Result("/night/M31_\xC3\xA9.fits", 100, date));
  FrameRow replacement(Result("/night/M31_\xEF\xBF\xBD.fits", 100, date));  // a name with U+FFFD itself
  // Compared as bytes after Encode, since QString::fromUtf8 would turn the lone byte into U+FFFD
  // and lose what is being tested.
  EXPECT_EQ(NativePaths::Encode(UploadLedger::Key(latin)), std::string("M31_\xE9.fits|100|") + date);
  EXPECT_EQ(UploadLedger::Key(utf8), QString::fromUtf8("M31_\xC3\xA9.fits|100|") + date);
  EXPECT_EQ(UploadLedger::Key(replacement), QString::fromUtf8("M31_\xEF\xBF\xBD.fits|100|") + date);
  const QStringList keys{UploadLedger::Key(latin), UploadLedger::Key(otherByte), UploadLedger::Key(utf8),
                         UploadLedger::Key(replacement)};
  // If undecodable bytes became U+FFFD, the two Latin-1 names and the replacement name would fall
  // together and leave 2 keys instead of 4.
  EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), 4);

  // Entries as the earlier program wrote them: the UTF-8 name is still
  // found; the Latin-1 name it stored as U+FFFD now matches only a name that
  // holds U+FFFD.
  Ledger().Record(kServer, kAccount, {}, "");  // creates the file
  for (const FrameRow* row : {&utf8, &replacement}) {
    // The key is spelled in hex so that its exact bytes reach the table. The cast matters: a bare
    // X'' literal is a BLOB, and SQLite never finds a BLOB equal to TEXT.
    Exec("INSERT INTO uploaded VALUES ('https://corvane.example', 'Alice', CAST(X'" +
         Hex(UploadLedger::Key(*row).toStdString()) + "' AS TEXT), 'M 31', 638450000000000000)");
  }
  Ledger().Invalidate();
  {
    const auto known = Ledger().Known(kServer, kAccount);
    EXPECT_TRUE(known->contains(UploadLedger::Key(utf8)));
    EXPECT_TRUE(known->contains(UploadLedger::Key(replacement)));
    EXPECT_FALSE(known->contains(UploadLedger::Key(latin)));
    EXPECT_FALSE(known->contains(UploadLedger::Key(otherByte)));
  }

  // One of the two Latin-1 names uploaded: the file holds its bytes, and the
  // other name is not taken as uploaded, in memory or read again.
  ASSERT_TRUE(Ledger().Record(kServer, kAccount, std::vector<const FrameRow*>{&latin}, "M 31"));
  // Looks the row up by its raw bytes, which shows that E9 itself was stored and not a UTF-8 form
  // of it.
  EXPECT_EQ(Sql("SELECT count(*) FROM uploaded WHERE frame = CAST(X'" +
                Hex(std::string("M31_\xE9.fits|100|") + date) + "' AS TEXT)"),
            "1\n");
  // The first pass reads the map Record updated, the second one built from the file. Both must
  // give the key that Key makes, so decoding the stored bytes has to undo the encoding.
  for (const bool reread : {false, true}) {
    SCOPED_TRACE(reread ? "read again" : "in memory");
    if (reread) Ledger().Invalidate();
    const auto known = Ledger().Known(kServer, kAccount);
    EXPECT_TRUE(known->contains(UploadLedger::Key(latin)));
    EXPECT_FALSE(known->contains(UploadLedger::Key(otherByte)));
    // The two planted rows and the one just recorded.
    EXPECT_EQ(known->size(), 3);
  }

  // Forgetting it finds the stored bytes.
  ASSERT_TRUE(Ledger().Forget(kServer, kAccount, std::vector<const FrameRow*>{&latin}));
  // The planted rows are left, so the delete matched the Latin-1 row and nothing else.
  EXPECT_EQ(Sql("SELECT count(*) FROM uploaded"), "2\n");
}
