#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <type_traits>

#include <QHash>
#include <QString>
#include <QStringList>

#include "engine/base/Dates.h"
#include "engine/FrameResult.h"

namespace Brannic::App {

class FrameRow;

// Remembers on this computer which frames went up to which service address
// under which account: "uploads.db" in the local data folder (SQLite, WAL,
// created 0600 in a 0700 folder) plus an in-memory copy of one account's
// entries. A ledger that cannot be read behaves as if it held nothing new; a
// write that fails still changes the in-memory copy, and Record and Forget
// say that the file did not take it, so the caller can tell the user that the
// next start will not know it. A file SQLite finds damaged is set aside as
// "uploads.db.damaged" and a fresh one made.
//
// All members take one lock and hold it over the database work (each waits at
// most 3 s for another process's lock), so they are serialised; callers are on
// the UI thread. No connection stays open between calls.
class UploadLedger {
 public:
  // Frame key -> upload time (UTC). Keys compare ordinally, case-sensitively.
  using Map = QHash<QString, Brannic::Engine::UtcTime>;

  // What kept a write from reaching the file, as far as the write could tell.
  enum class WriteProblem {
    None,
    NoSpace,      // the disk (or the user's quota) is full
    NotWritable,  // the folder or the file cannot be made or written (read-only, permissions)
    Busy,         // another program kept the file locked past the busy time
    Other,        // any other error of the disk or the database
  };
  // The outcome of Record or Forget: true when the file took the change.
  struct Written {
    WriteProblem Problem = WriteProblem::None;
    explicit operator bool() const { return Problem == WriteProblem::None; }
  };

  // The one instance of the process, made on first use.
  static UploadLedger& Current();

  // "file name|size|DATE-OBS": the file name with its extension, the size in
  // bytes, DATE-OBS as the frame result holds it. The folder is no part of it.
  // The name keeps its bytes (NativePaths::Decode; stored as those bytes), so
  // names that differ in a byte that is not UTF-8 are two keys; a UTF-8 name
  // gives its plain text. Thread-safe, takes no lock.
  static QString Key(const Brannic::Engine::FrameResult& result);
  static QString Key(const FrameRow& row);
  // The keys of rows given by pointer (any range of FrameRow*), in order.
  template <class Rows>
  static QStringList Keys(const Rows& rows) {
    QStringList keys;
    for (const FrameRow* row : rows) keys.append(Key(*row));
    return keys;
  }

  // The service address as the ledger stores it: trimmed, trailing "/"
  // removed, lower-cased.
  static QString Server(const QString& address);

  // Every frame recorded for this address and account (case-sensitive). The
  // map is the cache itself, shared: Record and Forget for the same address
  // and account change it in place later, on the calling thread, so hold it
  // only within the operation that asked. A failed read gives what was read
  // before the failure (often nothing) and is remembered until Invalidate or a
  // call for another address or account.
  std::shared_ptr<const Map> Known(const QString& server, const QString& account);

  // Stores the keys with the current time and the target name, replacing
  // earlier entries. Whether or not the database took them, they count in the
  // cache when it belongs to this address and account. Gives the problem met
  // when the database did not take them (no folder, a full disk, a lock held
  // past the busy time): after a restart they are not known to be uploaded.
  Written Record(const QString& server, const QString& account, const QStringList& keys, const QString& target);
  template <class Rows>
    requires(!std::is_convertible_v<Rows, QStringList>)
  Written Record(const QString& server, const QString& account, const Rows& rows, const QString& target) {
    return Record(server, account, Keys(rows), target);  // keys made before the lock is taken
  }

  // Removes the keys from the database and from the cache when it belongs to
  // this address and account. Gives the problem met when the database kept
  // them: after a restart they count as uploaded again.
  Written Forget(const QString& server, const QString& account, const QStringList& keys);
  template <class Rows>
    requires(!std::is_convertible_v<Rows, QStringList>)
  Written Forget(const QString& server, const QString& account, const Rows& rows) {
    return Forget(server, account, Keys(rows));
  }

  // Drops the cache, so the next Known reads the database again. A map handed
  // out earlier stays as it is.
  void Invalidate();

  // The problem an SQLite result code (primary or extended) stands for.
  static WriteProblem ProblemOf(int sqliteCode);

  // UTC ticks as stored: 100-ns intervals since 0001-01-01 00:00:00 UTC.
  static constexpr std::int64_t kUnixEpochTicks = 621355968000000000;
  static constexpr std::int64_t kMaxTicks = 3155378975999999999;  // 9999-12-31 23:59:59.9999999
  static std::int64_t ToTicks(Brannic::Engine::UtcTime time);
  // nullopt outside 0 to kMaxTicks.
  static std::optional<Brannic::Engine::UtcTime> FromTicks(std::int64_t ticks);

  UploadLedger(const UploadLedger&) = delete;
  UploadLedger& operator=(const UploadLedger&) = delete;

 private:
  UploadLedger() = default;

  bool CacheBelongsTo(const QString& serverKey, const QString& account) const;

  std::mutex m_lock;
  std::shared_ptr<Map> m_cache = std::make_shared<Map>();
  bool m_loaded = false;
  std::optional<QString> m_server;
  std::optional<QString> m_account;
};

}  // namespace Brannic::App
