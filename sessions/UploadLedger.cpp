#include "sessions/UploadLedger.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QFile>

#include "sessions/FrameRow.h"
#include "storage/NativePaths.h"
#include "storage/Sqlite.h"
#include "storage/SyncPaths.h"
#include "storage/UserFiles.h"

namespace Brannic::App {

namespace {

using Brannic::Engine::Ticks;
using Brannic::Engine::UtcTime;
using Sqlite::Failure;

// Run on every opening of a connection. The busy time-out is also set through
// the C API before this runs, so that the first PRAGMA already waits for
// another process's lock.
constexpr const char* kSchema =
    "PRAGMA journal_mode = WAL;\n"
    "PRAGMA busy_timeout = 3000;\n"
    "CREATE TABLE IF NOT EXISTS uploaded (\n"
    "    server   TEXT NOT NULL,\n"
    "    account  TEXT NOT NULL,\n"
    "    frame    TEXT NOT NULL,   -- file name | size | DATE-OBS\n"
    "    target   TEXT NOT NULL,\n"
    "    uploaded INTEGER NOT NULL, -- UTC ticks\n"
    "    PRIMARY KEY (server, account, frame)\n"
    ");";

constexpr const char* kRead = "SELECT frame, uploaded FROM uploaded WHERE server = $server AND account = $account";
constexpr const char* kWrite =
    "INSERT OR REPLACE INTO uploaded (server, account, frame, target, uploaded)\n"
    "VALUES ($server, $account, $frame, $target, $uploaded)";
constexpr const char* kDelete = "DELETE FROM uploaded WHERE server = $server AND account = $account AND frame = $frame";

// How long a connection waits for a lock another connection holds. Callers
// are on the UI thread, so this is the longest the window may stall.
constexpr int kBusyTimeoutMs = 3000;

const char* kFileName = "uploads.db";

[[noreturn]] void Throw(sqlite3* db, int rc) {
  // A write the system refused may come back as a bare I/O error: the
  // system's own error tells a full disk or a read-only file from the rest.
  if (db != nullptr && (rc & 0xFF) == SQLITE_IOERR) {
    const int systemError = sqlite3_system_errno(db);
    if (systemError == ENOSPC || systemError == EDQUOT) rc = SQLITE_FULL;
    if (systemError == EACCES || systemError == EPERM || systemError == EROFS) rc = SQLITE_READONLY;
  }
  throw Failure(rc, db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
}

// The problem of a write that threw.
UploadLedger::WriteProblem ProblemOfError(const std::exception& error) {
  if (const auto* failure = dynamic_cast<const Failure*>(&error)) return UploadLedger::ProblemOf(failure->Code());
  return UploadLedger::WriteProblem::Other;
}

std::string LedgerPath() {
  return QFile::encodeName(Sync::SyncPaths::LocalDirectory() + QLatin1Char('/') + QLatin1String(kFileName))
      .toStdString();
}

// One connection for one operation, closed with the object.
class Connection {
 public:
  // Creates the folder (0700) and the file (0600) when missing and opens the
  // file; ApplySchema comes next.
  Connection() {
    if (!CreatePrivateDirectory(Sync::SyncPaths::LocalDirectory())) {
      throw Failure(SQLITE_CANTOPEN, "cannot create the local data folder");
    }
    const std::string path = LedgerPath();
    if (!CreatePrivateFile(QFile::decodeName(QByteArray::fromStdString(path)))) {
      throw Failure(SQLITE_CANTOPEN, "cannot create the ledger file");
    }
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    m_db.reset(db);  // SQLite may hand out a handle even when opening failed
    if (rc != SQLITE_OK) Throw(db, rc);
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
  }

  void ApplySchema() { Execute(kSchema); }

  sqlite3* Handle() const { return m_db.get(); }

  void Execute(const char* sql) {
    const int rc = sqlite3_exec(Handle(), sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) Throw(Handle(), rc);
  }

 private:
  struct Close {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  std::unique_ptr<sqlite3, Close> m_db;
};

// A prepared statement with named parameters, finalised with the object.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : m_db(db) {
    const int rc = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr);
    if (rc != SQLITE_OK) Throw(db, rc);
  }
  ~Statement() { sqlite3_finalize(m_stmt); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  void Bind(const char* name, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    Check(sqlite3_bind_text64(m_stmt, Index(name), utf8.constData(), static_cast<sqlite3_uint64>(utf8.size()),
                              SQLITE_TRANSIENT, SQLITE_UTF8));
  }
  void Bind(const char* name, std::int64_t value) { Check(sqlite3_bind_int64(m_stmt, Index(name), value)); }
  // A frame key as the bytes of its file name (FrameKeyBytes).
  void BindFrameKey(const char* name, const QString& key) {
    const std::string bytes = NativePaths::Encode(key);
    Check(sqlite3_bind_text64(m_stmt, Index(name), bytes.data(), static_cast<sqlite3_uint64>(bytes.size()),
                              SQLITE_TRANSIENT, SQLITE_UTF8));
  }

  // True for a row, false when done.
  bool Step() {
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    Throw(m_db, rc);
  }
  // Runs the statement once to its end and makes it ready for the next run.
  void Run() {
    while (Step()) {
    }
    sqlite3_reset(m_stmt);
  }

  // A stored frame key back as the text Key makes.
  QString FrameKey(int column) const {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    return NativePaths::Decode(std::string_view(bytes != nullptr ? bytes : "",
                                                static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column))));
  }
  std::int64_t Int64(int column) const { return sqlite3_column_int64(m_stmt, column); }

 private:
  int Index(const char* name) const {
    const int index = sqlite3_bind_parameter_index(m_stmt, name);
    if (index == 0) throw Failure(SQLITE_RANGE, std::string("no parameter ") + name);
    return index;
  }
  void Check(int rc) const {
    if (rc != SQLITE_OK) Throw(m_db, rc);
  }

  sqlite3* m_db;
  sqlite3_stmt* m_stmt = nullptr;
};

// One immediate (write) transaction, rolled back unless committed.
class WriteTransaction {
 public:
  explicit WriteTransaction(Connection& connection) : m_connection(connection) {
    m_connection.Execute("BEGIN IMMEDIATE");
  }
  ~WriteTransaction() {
    if (!sqlite3_get_autocommit(m_connection.Handle())) {
      sqlite3_exec(m_connection.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
  }
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;
  void Commit() { m_connection.Execute("COMMIT"); }

 private:
  Connection& m_connection;
};

// Moves a damaged ledger out of the way: the file becomes
// "uploads.db.damaged", its log "uploads.db.damaged-wal" (replacing older
// copies); the shared-memory index goes. Called while the connection that met
// the damage is still open: closing the last connection deletes the log by
// name, and a log left beside a fresh file would be replayed into it.
void SetAsideDamaged() {
  const std::string path = LedgerPath();
  const std::string copy = path + ".damaged";
  ::rename(path.c_str(), copy.c_str());
  if (::rename((path + "-wal").c_str(), (copy + "-wal").c_str()) != 0) ::unlink((copy + "-wal").c_str());
  ::unlink((path + "-shm").c_str());
}

// Runs `work` on a new connection with the schema applied. When SQLite finds
// the file damaged or no database at all, the file is set aside and `work`
// runs once more on a fresh one, so an upload made now is remembered. Busy,
// locked and I/O errors are not damage and pass through.
void WithDatabase(const std::function<void(Connection&)>& work) {
  {
    Connection connection;
    try {
      connection.ApplySchema();
      work(connection);
      return;
    } catch (const Failure& failure) {
      if (!failure.IsDamage()) throw;
      SetAsideDamaged();
    }
  }
  Connection fresh;
  fresh.ApplySchema();
  work(fresh);
}

// Runs `sql` once per key ("$frame") in one write transaction, with
// "$server", "$account" and whatever `bindRest` binds fixed for all keys.
void RunPerKey(const char* sql, const QString& serverKey, const QString& account, const QStringList& keys,
               const std::function<void(Statement&)>& bindRest) {
  WithDatabase([&](Connection& connection) {
    WriteTransaction transaction(connection);
    Statement statement(connection.Handle(), sql);
    statement.Bind("$server", serverKey);
    statement.Bind("$account", account);
    bindRest(statement);
    for (const QString& key : keys) {
      statement.BindFrameKey("$frame", key);
      statement.Run();
    }
    transaction.Commit();
  });
}

}  // namespace

UploadLedger& UploadLedger::Current() {
  static UploadLedger instance;
  return instance;
}

QString UploadLedger::Key(const Brannic::Engine::FrameResult& result) {
  // The file name keeps its bytes: read as UTF-8 text, every byte that is
  // not UTF-8 would become U+FFFD, and a copy differing from an uploaded
  // frame in one such byte would count as uploaded. A name that is UTF-8
  // gives the same key as plain UTF-8 text.
  const std::string_view path = result.Path;
  const std::size_t slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return NativePaths::Decode(name) + QLatin1Char('|') + QString::number(result.FileSize) + QLatin1Char('|') +
         QString::fromStdString(result.DateObs);
}

QString UploadLedger::Key(const FrameRow& row) { return Key(row.Result()); }

QString UploadLedger::Server(const QString& address) {
  QString key = address.trimmed();
  while (key.endsWith(QLatin1Char('/'))) key.chop(1);
  return key.toLower();
}

std::int64_t UploadLedger::ToTicks(UtcTime time) { return time.time_since_epoch().count() + kUnixEpochTicks; }

std::optional<UtcTime> UploadLedger::FromTicks(std::int64_t ticks) {
  if (ticks < 0 || ticks > kMaxTicks) return std::nullopt;
  return UtcTime(Ticks(ticks - kUnixEpochTicks));
}

UploadLedger::WriteProblem UploadLedger::ProblemOf(int sqliteCode) {
  switch (sqliteCode & 0xFF) {
    case SQLITE_OK:
      return WriteProblem::None;
    case SQLITE_FULL:
      return WriteProblem::NoSpace;
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return WriteProblem::NotWritable;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return WriteProblem::Busy;
    default:
      return WriteProblem::Other;
  }
}

bool UploadLedger::CacheBelongsTo(const QString& serverKey, const QString& account) const {
  return m_loaded && m_server == serverKey && m_account == account;
}

std::shared_ptr<const UploadLedger::Map> UploadLedger::Known(const QString& server, const QString& account) {
  const QString serverKey = Server(server);
  std::lock_guard guard(m_lock);
  if (CacheBelongsTo(serverKey, account)) return m_cache;
  auto map = std::make_shared<Map>();
  try {
    WithDatabase([&](Connection& connection) {
      Statement read(connection.Handle(), kRead);
      read.Bind("$server", serverKey);
      read.Bind("$account", account);
      while (read.Step()) {
        const std::optional<UtcTime> time = FromTicks(read.Int64(1));
        if (!time) throw Failure(SQLITE_MISMATCH, "a stored upload time is out of range");
        map->insert(read.FrameKey(0), *time);
      }
    });
  } catch (const std::exception&) {
    // Unreadable: the frames read so far are all the ledger knows this time.
  }
  m_cache = std::move(map);
  m_loaded = true;
  m_server = serverKey;
  m_account = account;
  return m_cache;
}

UploadLedger::Written UploadLedger::Record(const QString& server, const QString& account, const QStringList& keys,
                                           const QString& target) {
  const auto now = std::chrono::time_point_cast<Ticks>(std::chrono::system_clock::now());
  const UtcTime uploaded(now.time_since_epoch());
  const QString serverKey = Server(server);
  std::lock_guard guard(m_lock);
  Written stored;
  try {
    RunPerKey(kWrite, serverKey, account, keys, [&](Statement& write) {
      write.Bind("$target", target);
      write.Bind("$uploaded", ToTicks(uploaded));
    });
  } catch (const std::exception& error) {
    // Not written: the frames still count as uploaded for this run (below).
    stored.Problem = ProblemOfError(error);
  }
  if (CacheBelongsTo(serverKey, account)) {
    for (const QString& key : keys) m_cache->insert(key, uploaded);
  }
  return stored;
}

UploadLedger::Written UploadLedger::Forget(const QString& server, const QString& account, const QStringList& keys) {
  const QString serverKey = Server(server);
  std::lock_guard guard(m_lock);
  Written stored;
  try {
    RunPerKey(kDelete, serverKey, account, keys, [](Statement&) {});
  } catch (const std::exception& error) {
    // Not deleted: the rows come back when the ledger is read again.
    stored.Problem = ProblemOfError(error);
  }
  if (CacheBelongsTo(serverKey, account)) {
    for (const QString& key : keys) m_cache->remove(key);
  }
  return stored;
}

void UploadLedger::Invalidate() {
  std::lock_guard guard(m_lock);
  m_loaded = false;
  m_server.reset();
  m_account.reset();
}

}  // namespace Brannic::App
