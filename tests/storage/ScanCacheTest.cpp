/*
 * Exercises the scan cache against a real SQLite file, looking at it both through the cache and
 * from outside through Python. Most tests write a frame file, build a result whose size matches
 * it, store that and look it up again; Put only queues, so a flush has to come before the database
 * is inspected. The file's name, size and time decide whether a row still belongs to it. The later
 * tests cover damaged rows, damaged databases, disposal and parallel use.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "storage/ScanCacheJsonContext.h"
#include "storage/ScanCacheTestSupport.h"
#include "storage/SyncPaths.h"

using namespace Brannic::App;
using namespace Brannic::Engine;
using namespace Corvane::Test;
namespace fs = std::filesystem;

using ScanCacheTest = ScanCacheFixture;

TEST(ScanCacheOpenTest, CreatesAPrivateWalDatabaseWithTheSchema) {
  EnsureCoreApplication();
  UserFolders folders;
  auto cache = ScanCache::TryOpen();
  ASSERT_NE(cache, nullptr);
  const fs::path folder = folders.Data() / "Corvane";
  EXPECT_EQ(Sync::SyncPaths::LocalDirectory().toStdString(), folder.string());
  EXPECT_EQ(ModeOf(folder), 0700u);
  EXPECT_EQ(ModeOf(folder / "scans.db"), 0600u);

  // The file holds one byte and the result says size 1; Put stores nothing when the two disagree.
  WriteText(folder / "a.fits", "x");
  cache->Put(MeasuredLight((folder / "a.fits").string(), 1), false);
  QCoro::waitFor(cache->FlushAsync());
  // The log holds frame data until it is copied into the database, so it needs the same owner-only
  // mode. It is checked while the cache is open because SQLite removes the log when the last
  // connection closes cleanly.
  EXPECT_EQ(ModeOf(folder / "scans.db-wal"), 0600u);

  const std::string seen = RunPython(
      "import sqlite3, sys\n"
      "c = sqlite3.connect(sys.argv[1])\n"
      "print(c.execute('PRAGMA journal_mode').fetchone()[0])\n"
      "for name, sql in c.execute(\"SELECT name, sql FROM sqlite_master ORDER BY name\"):\n"
      "    print(name); print(sql)\n",
      {(folder / "scans.db").string()});
  // SQLite keeps each CREATE statement as it was typed, so even a changed blank or SQL comment in
  // the schema shows up here. The automatic index behind the text primary key has no statement,
  // hence None.
  EXPECT_EQ(seen,
            "wal\n"
            "frames\n"
            "CREATE TABLE frames (\n"
            "    path     TEXT PRIMARY KEY,\n"
            "    name     TEXT NOT NULL,\n"
            "    size     INTEGER NOT NULL,\n"
            "    mtime    INTEGER NOT NULL,\n"
            "    version  INTEGER NOT NULL,\n"
            "    complete INTEGER NOT NULL,  -- measured, or needs no measuring (not a light)\n"
            "    cnn      INTEGER NOT NULL,  -- the AI model ran on it\n"
            "    result   TEXT NOT NULL,\n"
            "    header   TEXT NOT NULL,\n"
            "    stars    BLOB,\n"
            "    bgmap    BLOB,\n"
            "    scanned  INTEGER NOT NULL)\n"
            "frames_identity\n"
            "CREATE INDEX frames_identity ON frames(name, size, mtime)\n"
            "sqlite_autoindex_frames_1\n"
            "None\n");
}

TEST_F(ScanCacheTest, StoresAResultAndFindsItByItsFile) {
  const std::string path = Frame("M31_Light_001.fits", "0123456789");
  const FrameResult original = Measured(path);
  Store(original);

  const auto hit = m_cache->TryGet(path, true);
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(ScanCacheJsonContext::WriteResult(*hit), ScanCacheJsonContext::WriteResult(original));
  EXPECT_EQ(*hit->Header, *original.Header);
  EXPECT_EQ(hit->FileSize, 10);
  ASSERT_EQ(hit->Stars.size(), original.Stars.size());
  // Fifty stars are under the cap of a thousand, so they keep their list order. Their flux is not
  // in that order, so sorting them would put another star at position 7.
  EXPECT_EQ(hit->Stars[7].X, static_cast<float>(original.Stars[7].X));
  EXPECT_TRUE(std::isnan(hit->Stars[0].Fwhm));
  ASSERT_TRUE(hit->BackgroundMap.has_value());
  EXPECT_EQ(hit->BackgroundMap->Values, original.BackgroundMap->Values);
  EXPECT_EQ(hit->Header->Find("object") != nullptr, true);  // the copy ignores case

  // The row as another SQLite client sees it; times in ticks since year one.
  const std::string row = Sql("SELECT name, size, mtime, version, complete, cnn, length(stars), length(bgmap) FROM frames");
  const auto mtime = fs::last_write_time(path);
  // The count runs from 1970 in nanoseconds. Dividing by 100 gives ticks of 100 ns, and the
  // constant added below moves the start from 1970 to year one.
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::file_clock::to_sys(mtime).time_since_epoch())
                      .count();
  // The star blob is 4 + 49 * 50 = 2454 bytes; the 2 by 3 map takes 8 bytes of sizes and 6 * 4 of
  // values, 32 in all.
  EXPECT_EQ(row, "M31_Light_001.fits|10|" + std::to_string(ns / 100 + 621355968000000000) + "|13|1|0|" +
                     std::to_string(4 + 49 * 50) + "|32\n");
}

TEST_F(ScanCacheTest, AChangedFileIsAMissAndItsRowIsReplaced) {
  const std::string path = Frame("a.fits", "first");
  Store(Measured(path));

  const auto time = fs::last_write_time(path);
  // Moves the time alone, so the miss cannot be put down to the size.
  fs::last_write_time(path, time + std::chrono::seconds(1));
  EXPECT_FALSE(m_cache->TryGet(path, false).has_value());  // same size, other time
  WriteText(path, "second, longer");
  EXPECT_FALSE(m_cache->TryGet(path, false).has_value());

  Store(Measured(path));
  EXPECT_TRUE(m_cache->TryGet(path, false).has_value());
  // The path is the primary key, so storing again replaces the row; "second, longer" has 14 bytes.
  EXPECT_EQ(Sql("SELECT count(*), size FROM frames"), "1|14\n");
}

TEST_F(ScanCacheTest, MovedAndCopiedFilesAreFoundByNameAndStoredAgain) {
  const std::string original = Frame("night1/a.fits");
  FrameResult stored = Measured(original);
  Store(stored);

  const fs::path copy = m_dir.Path() / "frames/night2/a.fits";
  fs::create_directories(copy.parent_path());
  fs::copy_file(original, copy);
  // Copying gives the new file its own time. Setting the old one back makes name, size and time
  // equal, which is what the lookup matches when the path has no row.
  fs::last_write_time(copy, fs::last_write_time(original));

  const auto hit = m_cache->TryGet(copy.string(), true);
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(hit->Path, copy.string());
  // The lookup itself queued a row for the new path; the flush waits until it is written.
  Flush();
  EXPECT_EQ(Sql("SELECT path FROM frames ORDER BY path"), original + "\n" + copy.string() + "\n");

  // Two rows of the same name, size and time: the looked-up path's own wins.
  FrameResult other = Measured(copy.string());
  // Only the object tells the two rows apart, so it shows which of them answered.
  other.Object = "B";
  Store(other);
  EXPECT_EQ(m_cache->TryGet(original, true)->Object, "M 31");
  EXPECT_EQ(m_cache->TryGet(copy.string(), true)->Object, "B");
}

TEST_F(ScanCacheTest, RowsOfAnotherVersionAreNeverFound) {
  const std::string path = Frame("a.fits");
  Store(Measured(path));
  // Changed from outside while the cache is open, so the lookup has to judge the version in the
  // stored row.
  Sql("UPDATE frames SET version = 12");
  EXPECT_FALSE(m_cache->TryGet(path, false).has_value());
  Store(Measured(path));
  EXPECT_EQ(Sql("SELECT count(*), version FROM frames"), "1|13\n");
}

// The second argument of TryGet asks for a complete result. An unmeasured light is then a miss but
// is still found without the demand, while a dark counts as complete unmeasured and is stored with
// both flags set.
TEST_F(ScanCacheTest, CompletenessFollowsMeasuringAndFrameType) {
  struct Row {
    const char* name;
    const char* imageType;
    bool measured;
    bool hitWhenRequired;
    const char* flags;  // complete|cnn as stored
  } rows[] = {
      {"measured light", "LIGHT", true, true, "1|0"},
      {"described light", "LIGHT", false, false, "0|0"},
      {"dark", "DARK", false, true, "1|1"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = Frame(std::string(row.name) + ".fits");
    FrameResult r = Measured(path);
    r.ImageType = row.imageType;
    r.Measured = row.measured;
    Store(r);
    EXPECT_EQ(m_cache->TryGet(path, true).has_value(), row.hitWhenRequired);
    EXPECT_TRUE(m_cache->TryGet(path, false).has_value());
    // The path is pasted into the SQL text, so the names in the rows must not hold an apostrophe.
    EXPECT_EQ(Sql("SELECT complete, cnn FROM frames WHERE path = '" + path + "'"), std::string(row.flags) + "\n");
  }
}

TEST_F(ScanCacheTest, StoresNothingForFailedOrChangedFrames) {
  const std::string failed = Frame("failed.fits");
  FrameResult error;
  error.Path = failed;
  // Eleven is the real size of "frame bytes", so the error text is the only thing that keeps this
  // result out.
  error.FileSize = 11;
  error.Error = "InvalidDataException: Truncated FITS header.";
  m_cache->Put(error, false);

  // Described at one size, the file has grown since: the old result must not
  // be stored under the new identity.
  const std::string growing = Frame("growing.fits");
  FrameResult stale = Measured(growing);
  // The file grows from 11 to 21 bytes while the result still says 11.
  WriteText(growing, "frame bytes, now more");
  m_cache->Put(stale, false);

  // The size is given by hand because Measured would ask the missing file for it and throw.
  m_cache->Put(MeasuredLight(m_dir.File("frames/missing.fits"), 11), false);
  Flush();
  EXPECT_EQ(Sql("SELECT count(*) FROM frames"), "0\n");
  EXPECT_EQ(m_cache->PendingCount(), 0);
}

TEST_F(ScanCacheTest, FramesWithoutStarsOrMapStoreNulls) {
  const std::string path = Frame("dark.fits");
  FrameResult r;
  r.Path = path;
  r.FileSize = 11;
  r.ImageType = "DARK";
  Store(r);
  // Missing stars and a missing map are stored as NULL, not as empty blobs, and read back as an
  // empty list and an absent map.
  EXPECT_EQ(Sql("SELECT stars IS NULL, bgmap IS NULL FROM frames"), "1|1\n");
  const auto hit = m_cache->TryGet(path, true);
  ASSERT_TRUE(hit.has_value());
  EXPECT_TRUE(hit->Stars.empty());
  EXPECT_FALSE(hit->BackgroundMap.has_value());
}

// Each statement spoils one column of a sound row, and the lookup must then answer with a miss and
// not an exception. Sixty bytes of stars hold the count of 50, one whole star and 7 bytes of the
// next; twelve bytes of the map hold its sizes and a single value.
TEST_F(ScanCacheTest, DamagedRowsAreMisses) {
  struct Row {
    const char* name;
    std::string sql;
  } rows[] = {
      {"short star blob", "UPDATE frames SET stars = substr(stars, 1, 60)"},
      {"short grid blob", "UPDATE frames SET bgmap = substr(bgmap, 1, 12)"},
      {"null for a number", R"(UPDATE frames SET result = replace(result, '"NStars":50', '"NStars":null'))"},
      {"result not JSON", "UPDATE frames SET result = '{'"},
      {"result null", "UPDATE frames SET result = 'null'"},
      {"keys differing in case", R"(UPDATE frames SET header = '{"OBJECT":"a","Object":"b"}')"},
      {"header not an object", "UPDATE frames SET header = '[]'"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = Frame(std::string(row.name) + ".fits");
    Store(Measured(path));
    // Finding the row first proves that the later miss comes from the damage.
    ASSERT_TRUE(m_cache->TryGet(path, false).has_value());
    Sql(row.sql + " WHERE path = '" + path + "'");
    EXPECT_FALSE(m_cache->TryGet(path, false).has_value());
  }
  // A repeated key is no damage: its last value stands.
  const std::string path = Frame("repeated.fits");
  Store(Measured(path));
  Sql(R"(UPDATE frames SET header = '{"OBJECT":"a","B":"x","OBJECT":"b"}')");
  const auto hit = m_cache->TryGet(path, false);
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(*hit->Header->Find("OBJECT"), "b");
  // The repeated key keeps its first place and takes the last value.
  EXPECT_EQ(hit->Header->begin()->first, "OBJECT");
}

TEST_F(ScanCacheTest, StatsCountRowsAndBytesAndClearEmpties) {
  for (const char* name : {"a.fits", "b.fits", "c.fits"}) m_cache->Put(Measured(Frame(name)), false);
  Flush();
  const auto [rows, bytes] = m_cache->Stats();
  EXPECT_EQ(rows, 3);
  // Rows that were just flushed may still be in the log alone, so its size counts as well.
  EXPECT_EQ(bytes, static_cast<std::int64_t>(fs::file_size(DbPath()) + fs::file_size(DbPath() + "-wal")));
  EXPECT_GT(bytes, 3 * (4 + 49 * 50));

  m_cache->Clear();
  const auto [after, afterBytes] = m_cache->Stats();
  EXPECT_EQ(after, 0);
  // The log may be gone after clearing; it then counts as zero bytes.
  EXPECT_EQ(afterBytes, static_cast<std::int64_t>(fs::file_size(DbPath()) +
                                                  (fs::exists(DbPath() + "-wal") ? fs::file_size(DbPath() + "-wal") : 0)));
  EXPECT_EQ(Sql("SELECT count(*) FROM frames"), "0\n");
}

TEST_F(ScanCacheTest, ADamagedDatabaseIsSetAsideAndReplaced) {
  // The cache is closed before its file is overwritten. Removing the log files as well leaves
  // SQLite nothing from the earlier run to apply to the new bytes; removing one that is not there
  // is no error.
  m_cache.reset();
  WriteText(DbPath(), std::string(8192, 'x'));
  fs::remove(DbPath() + "-wal");
  fs::remove(DbPath() + "-shm");
  Open();
  EXPECT_EQ(ReadText(DbPath() + ".damaged"), std::string(8192, 'x'));
  const std::string path = Frame("a.fits");
  Store(Measured(path));
  EXPECT_TRUE(m_cache->TryGet(path, true).has_value());
  EXPECT_EQ(ModeOf(DbPath()), 0600u);
}

TEST_F(ScanCacheTest, DamageFoundWhileClearingLeavesAnEmptyDatabase) {
  const std::string path = Frame("a.fits");
  Store(Measured(path));
  // Damaged under the open cache: every page, log included, overwritten.
  for (const std::string& file : {DbPath(), DbPath() + "-wal"}) {
    // The same size is written back, so the open connection meets bad pages rather than a
    // shortened file.
    const auto size = fs::file_size(file);
    WriteText(file, std::string(size, 'x'));
  }
  // Clearing must also delete a copy set aside earlier, unlike opening, which leaves a damaged
  // database beside the new one.
  WriteText(DbPath() + ".damaged", "an older copy");
  m_cache->Clear();
  EXPECT_EQ(m_cache->Stats().first, 0);
  EXPECT_FALSE(fs::exists(DbPath() + ".damaged"));
  EXPECT_FALSE(m_cache->TryGet(path, false).has_value());
  Store(Measured(path));
  EXPECT_TRUE(m_cache->TryGet(path, false).has_value());
}

TEST_F(ScanCacheTest, FlushAndDispose) {
  const auto start = std::chrono::steady_clock::now();
  Flush();
  // With nothing queued the flush has to return at once.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));

  const std::string path = Frame("a.fits");
  Store(Measured(path));
  m_cache->Dispose();
  // A second Dispose must do no harm, and the Put after it is dropped: the count below stays at
  // one row.
  m_cache->Dispose();
  m_cache->Put(Measured(Frame("b.fits")), false);
  EXPECT_EQ(m_cache->PendingCount(), 0);
  EXPECT_TRUE(m_cache->TryGet(path, true).has_value());  // lookups still work
  EXPECT_EQ(m_cache->Stats().first, 1);
}

TEST_F(ScanCacheTest, ParallelLookupsAndPutsAgree) {
  std::vector<std::string> paths;
  for (int i = 0; i < 40; ++i) {
    std::string name = "f";  // built in steps: GCC 12 warns falsely on "f" + to_string(i)
    name += std::to_string(i);
    name += ".fits";
    paths.push_back(Frame(name));
    m_cache->Put(Measured(paths.back(), 20), false);
  }
  // All rows must be in the database before the threads start, or the exact number of hits below
  // could not be expected.
  Flush();
  std::atomic<int> hits{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 8; ++t) {
    workers.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round) {
        for (const auto& p : paths) {
          if (m_cache->TryGet(p, true)) ++hits;
          // Depending on t, a thread stores again in one or two of its five rounds, so writes
          // overlap with the lookups of the others.
          if ((round + t) % 3 == 0) m_cache->Put(Measured(p, 20), false);
        }
      }
    });
  }
  for (auto& w : workers) w.join();
  Flush();
  // Each of the 1600 lookups must hit, even while its row is being replaced; replacing also must
  // not add rows to the 40.
  EXPECT_EQ(hits.load(), 8 * 5 * 40);
  EXPECT_EQ(Sql("SELECT count(*) FROM frames"), "40\n");
}

// Waits for the engine's field mapper (FieldMapper::ShapeOf); enable when
// RebuildFieldMap calls it.
TEST_F(ScanCacheTest, DISABLED_MissingFieldMapIsRebuiltAndStoredAgain) {
  const std::string path = Frame("a.fits");
  FrameResult r = Measured(path, 200);
  r.Field.reset();
  Store(r);
  const auto hit = m_cache->TryGet(path, true);
  ASSERT_TRUE(hit.has_value());
  ASSERT_TRUE(hit->Field.has_value());
  EXPECT_EQ(hit->Field->Cols, 6);
  Flush();
  EXPECT_NE(Sql("SELECT result FROM frames").find("\"Field\":{\"Cols\":6"), std::string::npos);

  // One that still gets no map is not stored again.
  const std::string few = Frame("few.fits");
  FrameResult sparse = Measured(few, 5);
  sparse.Field.reset();
  Store(sparse);
  // The test takes an unchanged scanned value as the sign that the lookup queued no new store.
  const std::string before = Sql("SELECT scanned FROM frames WHERE path = '" + few + "'");
  ASSERT_TRUE(m_cache->TryGet(few, true).has_value());
  Flush();
  EXPECT_EQ(Sql("SELECT scanned FROM frames WHERE path = '" + few + "'"), before);
}
