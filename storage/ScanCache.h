#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QString>
#include <qcoro/qcorotask.h>

#include "engine/FrameResult.h"

namespace Brannic::App {

// The scan result cache: measured frame results kept in the SQLite database
// "scans.db" in the local data folder, found again by the identity of their
// file (length, last-write time, and its path or, for a moved or copied file,
// its name), so that a frame already described or measured is not read again.
//
// Writing is write-behind: Put serialises on the caller's thread and queues;
// one background writer stores the queue in transactions of up to 500 rows.
// Lookups run in parallel, each on a connection of its own (connections are
// pooled and reused; every connection has synchronous=NORMAL and
// busy_timeout=5000). Every statement that meets a lock is tried again every
// 150 ms for up to 30 s.
//
// Ownership: TryOpen hands out shared ownership; scan workers that outlive a
// stopped run keep the cache alive. The database file outlives every
// instance. A database SQLite reports as damaged or not a database is set
// aside ("scans.db.damaged") when the cache opens, and a fresh one made.
class ScanCache {
 public:
  static constexpr int CacheVersion = 13;
  static constexpr int kBatchSize = 500;  // rows per write transaction
  static constexpr int kMaxStoredStars = 1000;

  // One queued row. Size and Mtime are the file's identity, taken by Put on
  // the caller's thread.
  struct PendingWrite {
    std::string Path;
    bool Complete = false;
    bool Cnn = false;
    std::string Result;
    std::string Header;
    std::optional<std::vector<unsigned char>> Stars;
    std::optional<std::vector<unsigned char>> BackgroundMap;
    std::int64_t Size = 0;
    std::int64_t Mtime = 0;  // ticks
  };

  // Opens (creating when needed) the cache at `databasePath`, by default
  // "scans.db" in the local data folder. Creates the folder (0700) and the
  // file (0600) before SQLite opens it, switches the file to write-ahead
  // logging, creates the schema and starts the writer. nullptr when any of
  // this fails; the program then runs without a cache.
  static std::shared_ptr<ScanCache> TryOpen(const std::optional<QString>& databasePath = std::nullopt);

  // Disposes (see Dispose).
  ~ScanCache();
  ScanCache(const ScanCache&) = delete;
  ScanCache& operator=(const ScanCache&) = delete;

  // The stored result of the file at `path` (in the file system's encoding,
  // as FrameResult::Path holds it: NativePaths::Encode of a listed path), or
  // nullopt when nothing usable is stored (the caller then reads the frame). A hit has the looked-up Path,
  // the file's current FileSize, the stored header, stars and background map,
  // Verdict "unknown" and no reasons or warnings. With `requireComplete`, a
  // light frame stored without measurement is a miss. A hit found under
  // another path, or whose field map was rebuilt, is queued to be stored again
  // under this path. Every failure (file, database, locks, damaged JSON or
  // blobs) is a miss. Thread-safe; blocking.
  std::optional<Engine::FrameResult> TryGet(const std::string& path, bool requireComplete) const;

  // Queues `result` to be stored. Results with an Error are never stored, and
  // neither is a result whose file no longer has the size the result was
  // described with (the file changed while it was measured). `scored`: a
  // scoring model already ran on the frame (the scan passes false). After
  // Dispose every write is dropped. Thread-safe; never touches the database.
  void Put(const Engine::FrameResult& result, bool scored) const;

  // Completes once no queued write is pending, polling every 50 ms without
  // blocking the thread's event loop; at once when nothing is pending. A
  // completed flush means every write queued before it was committed or
  // dropped. Needs a running Qt event loop on the calling thread.
  QCoro::Task<> FlushAsync() const;

  // Queued writes not yet finished.
  int PendingCount() const;

  // Empties the table and compacts the file; errors are ignored. A database
  // found damaged here is replaced by an empty one (with any set-aside copy
  // removed): deleting the stored scans really deletes them. Blocking; call
  // on a worker thread after FlushAsync.
  void Clear() const;

  // The number of stored rows and the bytes the database takes on disk (the
  // file and its write-ahead log). (0, 0) on any failure. Blocking.
  std::pair<std::int64_t, std::int64_t> Stats() const;

  // Stops accepting writes and gives the writer up to 5 s to store what is
  // queued; what it has not stored by the time the process ends is lost.
  // Lookups, statistics and clearing still work afterwards. A second call does
  // nothing.
  void Dispose();

  // Star blob: a little-endian 32-bit count, then per star its twelve numbers
  // as single-precision floats and a saturated byte (49 bytes). More than 1000
  // stars keep the 1000 of highest flux, brightest first (ties keep list order).
  static std::vector<unsigned char> WriteStars(const std::vector<Engine::Star>& stars);
  // Throws InvalidDataException for a negative count or a blob that ends early.
  static std::vector<Engine::Star> ReadStars(std::span<const unsigned char> blob);

  // Background-grid blob: rows and columns (little-endian 32-bit), then the
  // values as single-precision floats.
  static std::vector<unsigned char> WriteGrid(const Engine::Grid& grid);
  // Throws InvalidDataException for negative sizes or a blob shorter than
  // 8 + 4 * rows * columns bytes (checked in 64-bit arithmetic before any
  // allocation).
  static Engine::Grid ReadGrid(std::span<const unsigned char> blob);

  struct Shared;  // state shared with the writer thread

 private:
  explicit ScanCache(std::shared_ptr<Shared> shared);

  std::shared_ptr<Shared> m_shared;
  std::thread m_writer;
};

// Ticks of a file time: 100 ns intervals since 0001-01-01 00:00:00 UTC.
std::int64_t TicksFromUnixTime(std::int64_t seconds, std::int64_t nanoseconds);

}  // namespace Brannic::App
