#include "storage/ScanCache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <qcoro/qcorotimer.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <unordered_set>

#include <sys/stat.h>
#include <unistd.h>

#include "storage/FieldMapRebuild.h"
#include "storage/ScanCacheJsonContext.h"
#include "storage/Sqlite.h"
#include "storage/SyncPaths.h"
#include "storage/UserFiles.h"

namespace Brannic::App {

using Engine::FrameResult;

namespace {

// Seconds between 0001-01-01 and 1970-01-01, in ticks.
constexpr std::int64_t kUnixEpochTicks = 621'355'968'000'000'000;
constexpr auto kDisposeWait = std::chrono::seconds(5);
constexpr auto kFlushPoll = std::chrono::milliseconds(50);

constexpr std::string_view kSchema =
    "CREATE TABLE IF NOT EXISTS frames (\n"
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
    "    scanned  INTEGER NOT NULL);\n"
    "CREATE INDEX IF NOT EXISTS frames_identity ON frames(name, size, mtime);";

constexpr std::string_view kLookup =
    "SELECT path, complete, cnn, result, header, stars, bgmap FROM frames\n"
    "WHERE size = $size AND mtime = $mtime AND version = $version\n"
    "  AND (path = $path OR name = $name)\n"
    "ORDER BY path = $path DESC LIMIT 1";

constexpr std::string_view kInsert =
    "INSERT OR REPLACE INTO frames (path, name, size, mtime, version, complete, cnn, result, header, stars, bgmap, "
    "scanned)\n"
    "VALUES ($path, $name, $size, $mtime, $version, $complete, $cnn, $result, $header, $stars, $bgmap, $scanned)";

struct FileIdentity {
  std::int64_t size = 0;
  std::int64_t ticks = 0;  // last write, UTC
};

// The identity of the regular file at `path` (links followed), or nullopt
// when there is none.
std::optional<FileIdentity> IdentityOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
#ifdef __APPLE__
  const auto& time = info.st_mtimespec;
#else
  const auto& time = info.st_mtim;
#endif
  return FileIdentity{static_cast<std::int64_t>(info.st_size), TicksFromUnixTime(time.tv_sec, time.tv_nsec)};
}

std::int64_t NowTicks() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  return TicksFromUnixTime(ns / 1'000'000'000, ns % 1'000'000'000);
}

std::int64_t FileLengthOrZero(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<std::int64_t>(info.st_size) : 0;
}

// The text after the last directory separator.
std::string_view FileNameOf(std::string_view path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::int64_t TicksFromUnixTime(std::int64_t seconds, std::int64_t nanoseconds) {
  return seconds * 10'000'000 + nanoseconds / 100 + kUnixEpochTicks;
}

struct ScanCache::Shared {
  explicit Shared(std::string databasePath) : path(std::move(databasePath)), pool(path) {}

  const std::string path;
  Sqlite::Pool pool;

  std::mutex queueLock;
  std::condition_variable queueSignal;
  std::deque<PendingWrite> queue;
  bool completed = false;  // Dispose was called: no further writes

  std::atomic<int> pending{0};

  std::mutex doneLock;
  std::condition_variable doneSignal;
  bool writerDone = false;
};

namespace {

using Shared = ScanCache::Shared;

void RemoveFile(const std::string& path) { ::unlink(path.c_str()); }

// Switches the file to write-ahead logging and creates the schema.
void PrepareDatabase(Shared& s) {
  auto lease = s.pool.Take();
  lease->Execute("PRAGMA journal_mode=WAL;");
  lease->Execute(kSchema);
}

// Replaces a damaged database by a fresh one. `keepCopy` renames the damaged
// file to "<path>.damaged" (replacing an older copy); otherwise it and any
// older copy are deleted. Its log and shared-memory files always go: a log
// left beside the new file would be replayed into it.
void ReplaceDamaged(Shared& s, bool keepCopy) {
  s.pool.CloseIdle();
  const std::string copy = s.path + ".damaged";
  if (keepCopy) {
    ::rename(s.path.c_str(), copy.c_str());
  } else {
    RemoveFile(s.path);
    RemoveFile(copy);
  }
  RemoveFile(s.path + "-wal");
  RemoveFile(s.path + "-shm");
  if (!CreatePrivateFile(QFile::decodeName(QByteArray::fromStdString(s.path))))
    throw Sqlite::Failure(0, "cannot create the database file");
  PrepareDatabase(s);
}

void WriteBatch(Shared& s, const std::vector<ScanCache::PendingWrite>& batch) {
  auto lease = s.pool.Take();
  lease->Execute("BEGIN IMMEDIATE");
  try {
    Sqlite::Statement insert(lease->Handle(), kInsert);
    const int path = insert.Parameter("$path"), name = insert.Parameter("$name"), size = insert.Parameter("$size"),
              mtime = insert.Parameter("$mtime"), version = insert.Parameter("$version"),
              complete = insert.Parameter("$complete"), cnn = insert.Parameter("$cnn"),
              result = insert.Parameter("$result"), header = insert.Parameter("$header"),
              stars = insert.Parameter("$stars"), bgmap = insert.Parameter("$bgmap"),
              scanned = insert.Parameter("$scanned");
    for (const auto& w : batch) {
      // A file deleted since it was queued gets no row.
      if (!IdentityOf(w.Path)) continue;
      insert.Bind(path, w.Path);
      insert.Bind(name, FileNameOf(w.Path));
      insert.Bind(size, w.Size);
      insert.Bind(mtime, w.Mtime);
      insert.Bind(version, std::int64_t{ScanCache::CacheVersion});
      insert.Bind(complete, std::int64_t{w.Complete ? 1 : 0});
      insert.Bind(cnn, std::int64_t{w.Cnn ? 1 : 0});
      insert.Bind(result, w.Result);
      insert.Bind(header, w.Header);
      insert.Bind(stars, w.Stars);
      insert.Bind(bgmap, w.BackgroundMap);
      insert.Bind(scanned, NowTicks());
      insert.Step();
      insert.Reset();
    }
    lease->Execute("COMMIT");
  } catch (...) {
    try {
      lease->Execute("ROLLBACK");
    } catch (...) {
    }
    throw;
  }
}

void WriteLoop(std::shared_ptr<Shared> s) {
  for (;;) {
    std::vector<ScanCache::PendingWrite> batch;
    {
      std::unique_lock lock(s->queueLock);
      s->queueSignal.wait(lock, [&] { return !s->queue.empty() || s->completed; });
      if (s->queue.empty()) break;
      while (!s->queue.empty() && batch.size() < static_cast<std::size_t>(ScanCache::kBatchSize)) {
        batch.push_back(std::move(s->queue.front()));
        s->queue.pop_front();
      }
    }
    try {
      WriteBatch(*s, batch);
    } catch (...) {
      // A failed batch (locked beyond the retries, disk full, damage) is
      // rolled back and lost as a whole; the next batch is tried afresh.
    }
    s->pending.fetch_sub(static_cast<int>(batch.size()));
  }
  {
    std::lock_guard lock(s->doneLock);
    s->writerDone = true;
  }
  s->doneSignal.notify_all();
}

QCoro::Task<> WaitForPending(std::shared_ptr<Shared> s) {
  while (s->pending.load() > 0) co_await QCoro::sleepFor(kFlushPoll);
}

}  // namespace

std::shared_ptr<ScanCache> ScanCache::TryOpen(const std::optional<QString>& databasePath) {
  try {
    const QString path = databasePath ? *databasePath
                                      : QDir(Sync::SyncPaths::LocalDirectory()).filePath(QStringLiteral("scans.db"));
    if (!CreatePrivateDirectory(QFileInfo(path).absolutePath())) return nullptr;
    // Created owner-only before SQLite opens it; SQLite gives its log and
    // shared-memory files the same rights.
    if (!CreatePrivateFile(path)) return nullptr;
    auto shared = std::make_shared<Shared>(QFile::encodeName(path).toStdString());
    try {
      PrepareDatabase(*shared);
    } catch (const Sqlite::Failure& failure) {
      if (!failure.IsDamage()) throw;
      ReplaceDamaged(*shared, /*keepCopy=*/true);
    }
    return std::shared_ptr<ScanCache>(new ScanCache(std::move(shared)));
  } catch (...) {
    return nullptr;
  }
}

ScanCache::ScanCache(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {
  m_writer = std::thread(WriteLoop, m_shared);
}

ScanCache::~ScanCache() { Dispose(); }

void ScanCache::Dispose() {
  if (!m_writer.joinable()) return;
  {
    std::lock_guard lock(m_shared->queueLock);
    m_shared->completed = true;
  }
  m_shared->queueSignal.notify_all();
  bool done = false;
  {
    std::unique_lock lock(m_shared->doneLock);
    done = m_shared->doneSignal.wait_for(lock, kDisposeWait, [&] { return m_shared->writerDone; });
  }
  // A writer still busy after the wait is left to finish on its own; it holds
  // its own share of the state, so nothing it touches goes away under it.
  if (done) {
    m_writer.join();
  } else {
    m_writer.detach();
  }
}

std::optional<FrameResult> ScanCache::TryGet(const std::string& path, bool requireComplete) const {
  try {
    const auto identity = IdentityOf(path);
    if (!identity) return std::nullopt;

    FrameResult result;
    bool samePath = false;
    bool scored = false;
    {
      auto lease = m_shared->pool.Take();
      Sqlite::Statement& lookup = lease->Cached(kLookup);
      // The row stays current until the statement is reset, also on failure.
      struct ResetGuard {
        Sqlite::Statement& statement;
        ~ResetGuard() { statement.Reset(); }
      } guard{lookup};
      lookup.Bind(lookup.Parameter("$size"), identity->size);
      lookup.Bind(lookup.Parameter("$mtime"), identity->ticks);
      lookup.Bind(lookup.Parameter("$version"), std::int64_t{CacheVersion});
      lookup.Bind(lookup.Parameter("$path"), path);
      lookup.Bind(lookup.Parameter("$name"), FileNameOf(path));
      if (!lookup.Step()) return std::nullopt;
      if (requireComplete && lookup.Int64(1) == 0) return std::nullopt;

      auto read = ScanCacheJsonContext::ReadResult(lookup.Text(3));
      if (!read) return std::nullopt;
      result = std::move(*read);
      result.Path = path;
      result.FileSize = identity->size;

      // The stored keys compare exactly; the result's header ignores case, so
      // two keys that differ only in case cannot both be kept: a miss.
      auto header = std::make_shared<Engine::HeaderMap>();
      if (const auto entries = ScanCacheJsonContext::ReadHeader(lookup.Text(4))) {
        std::unordered_set<std::string_view> exact;
        for (const auto& [key, value] : *entries) {
          if (!exact.insert(key).second) {
            header->Set(key, value);  // the same key again: its last value wins
            continue;
          }
          if (header->Contains(key)) return std::nullopt;
          header->Set(key, value);
        }
      }
      result.Header = std::move(header);
      result.Stars = lookup.IsNull(5) ? std::vector<Engine::Star>() : ReadStars(lookup.Blob(5));
      result.BackgroundMap.reset();
      if (!lookup.IsNull(6)) result.BackgroundMap = ReadGrid(lookup.Blob(6));
      result.Verdict = "unknown";
      result.Reasons.clear();
      result.Warnings.clear();

      samePath = lookup.Text(0) == path;
      scored = lookup.Int64(2) != 0;
    }

    bool rebuilt = false;
    if (!result.Field && result.Measured && !result.Stars.empty()) {
      result.Field = RebuildFieldMap(result);
      rebuilt = result.Field.has_value();
    }
    // Stored again so the row exists under the current path and with its map;
    // the row under an old path stays.
    if (rebuilt || !samePath) Put(result, scored);
    return result;
  } catch (...) {
    return std::nullopt;
  }
}

void ScanCache::Put(const FrameResult& result, bool scored) const {
  if (result.Error) return;
  // The identity is taken now, on the worker that measured the frame: a file
  // that changed while it was measured must not be stored under its new
  // identity with the old result.
  const auto identity = IdentityOf(result.Path);
  if (!identity || identity->size != result.FileSize) return;

  const bool light = result.IsLightFrame();
  PendingWrite write;
  write.Path = result.Path;
  write.Complete = result.Measured || !light;
  write.Cnn = scored || !light;
  write.Result = ScanCacheJsonContext::WriteResult(result);
  write.Header = ScanCacheJsonContext::WriteHeader(result.Header.get());
  if (!result.Stars.empty()) write.Stars = WriteStars(result.Stars);
  if (result.BackgroundMap) write.BackgroundMap = WriteGrid(*result.BackgroundMap);
  write.Size = identity->size;
  write.Mtime = identity->ticks;

  // Counted before it is queued, so a flush never sees it as finished early.
  m_shared->pending.fetch_add(1);
  {
    std::lock_guard lock(m_shared->queueLock);
    if (m_shared->completed) {
      m_shared->pending.fetch_sub(1);
      return;
    }
    m_shared->queue.push_back(std::move(write));
  }
  m_shared->queueSignal.notify_one();
}

QCoro::Task<> ScanCache::FlushAsync() const { return WaitForPending(m_shared); }

int ScanCache::PendingCount() const { return m_shared->pending.load(); }

void ScanCache::Clear() const {
  // Fresh connections read the file as it is on disk now, so damage shows
  // here instead of hiding behind pages a pooled connection still caches.
  m_shared->pool.CloseIdle();
  bool damaged = false;
  for (const char* statement : {"DELETE FROM frames", "VACUUM"}) {
    try {
      auto lease = m_shared->pool.Take();
      lease->Execute(statement);
    } catch (const Sqlite::Failure& failure) {
      damaged = damaged || failure.IsDamage();
    } catch (...) {
    }
  }
  if (!damaged) return;
  try {
    ReplaceDamaged(*m_shared, /*keepCopy=*/false);
  } catch (...) {
  }
}

std::pair<std::int64_t, std::int64_t> ScanCache::Stats() const {
  try {
    std::int64_t rows = 0;
    {
      auto lease = m_shared->pool.Take();
      Sqlite::Statement count(lease->Handle(), "SELECT COUNT(*) FROM frames");
      if (count.Step() && !count.IsNull(0)) rows = count.Int64(0);
    }
    const std::int64_t bytes = FileLengthOrZero(m_shared->path) + FileLengthOrZero(m_shared->path + "-wal");
    return {rows, bytes};
  } catch (...) {
    return {0, 0};
  }
}

}  // namespace Brannic::App
