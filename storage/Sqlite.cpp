#include "storage/Sqlite.h"

#include <sqlite3.h>

#include <thread>

namespace Brannic::App::Sqlite {
namespace {

// Idle connections kept for reuse: one per scan worker is what a rescan needs.
constexpr std::size_t kMaxIdleConnections = 16;

bool IsBusy(int rc) {
  const int primary = rc & 0xFF;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

[[noreturn]] void Throw(sqlite3* db, int rc) {
  throw Failure(rc, db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
}

// Runs `attempt` until it is not busy or the retry time is used up.
template <typename F>
int WithRetry(F&& attempt) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    const int rc = attempt();
    if (!IsBusy(rc) || std::chrono::steady_clock::now() - start >= kRetryLimit) return rc;
    std::this_thread::sleep_for(kRetryPause);
  }
}

}  // namespace

bool Failure::IsDamage() const {
  const int primary = m_code & 0xFF;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

Statement::Statement(sqlite3* db, std::string_view sql) : m_db(db) {
  const int rc = WithRetry([&] {
    return sqlite3_prepare_v2(m_db, sql.data(), static_cast<int>(sql.size()), &m_stmt, nullptr);
  });
  if (rc != SQLITE_OK) Throw(m_db, rc);
}

Statement::~Statement() { sqlite3_finalize(m_stmt); }

int Statement::Parameter(const char* name) const {
  const int index = sqlite3_bind_parameter_index(m_stmt, name);
  if (index == 0) throw Failure(SQLITE_RANGE, std::string("no parameter ") + name);
  return index;
}

void Statement::Bind(int index, std::int64_t value) {
  const int rc = sqlite3_bind_int64(m_stmt, index, value);
  if (rc != SQLITE_OK) Throw(m_db, rc);
}

void Statement::Bind(int index, std::string_view text) {
  const int rc = sqlite3_bind_text64(m_stmt, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
  if (rc != SQLITE_OK) Throw(m_db, rc);
}

void Statement::Bind(int index, const std::optional<std::vector<unsigned char>>& blob) {
  const int rc = blob ? sqlite3_bind_blob64(m_stmt, index, blob->data(), blob->size(), SQLITE_STATIC)
                      : sqlite3_bind_null(m_stmt, index);
  if (rc != SQLITE_OK) Throw(m_db, rc);
}

bool Statement::Step() {
  const int rc = WithRetry([&] {
    const int result = sqlite3_step(m_stmt);
    if (IsBusy(result)) sqlite3_reset(m_stmt);
    return result;
  });
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  Throw(m_db, rc);
}

void Statement::Reset() {
  sqlite3_reset(m_stmt);
  sqlite3_clear_bindings(m_stmt);
}

std::int64_t Statement::Int64(int column) const { return sqlite3_column_int64(m_stmt, column); }

bool Statement::IsNull(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }

std::string_view Statement::Text(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
  const int size = sqlite3_column_bytes(m_stmt, column);
  return text == nullptr ? std::string_view() : std::string_view(text, static_cast<std::size_t>(size));
}

std::span<const unsigned char> Statement::Blob(int column) const {
  const auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(m_stmt, column));
  const int size = sqlite3_column_bytes(m_stmt, column);
  return data == nullptr ? std::span<const unsigned char>() : std::span(data, static_cast<std::size_t>(size));
}

Connection::Connection(const std::string& path) {
  const int rc = sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
  if (rc != SQLITE_OK) {
    const Failure failure(rc, m_db != nullptr ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc));
    sqlite3_close_v2(m_db);
    throw failure;
  }
  try {
    Execute("PRAGMA synchronous=NORMAL; PRAGMA busy_timeout=5000;");
  } catch (...) {
    sqlite3_close_v2(m_db);
    throw;
  }
}

Connection::~Connection() {
  m_cached.reset();
  sqlite3_close_v2(m_db);
}

void Connection::Execute(std::string_view sql) {
  while (!sql.empty()) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    const int rc = WithRetry([&] {
      return sqlite3_prepare_v2(m_db, sql.data(), static_cast<int>(sql.size()), &raw, &tail);
    });
    if (rc != SQLITE_OK) Throw(m_db, rc);
    sql.remove_prefix(static_cast<std::size_t>(tail - sql.data()));
    if (raw == nullptr) continue;  // white space or a comment
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw, sqlite3_finalize);
    int step = SQLITE_ROW;
    while (step == SQLITE_ROW) {
      step = WithRetry([&] {
        const int result = sqlite3_step(stmt.get());
        if (IsBusy(result)) sqlite3_reset(stmt.get());
        return result;
      });
    }
    if (step != SQLITE_DONE) Throw(m_db, step);
  }
}

Statement& Connection::Cached(std::string_view sql) {
  if (!m_cached || m_cachedSql != sql) {
    m_cached.reset();
    m_cached = std::make_unique<Statement>(m_db, sql);
    m_cachedSql = std::string(sql);
  }
  return *m_cached;
}

Pool::Lease Pool::Take() {
  {
    std::lock_guard lock(m_lock);
    if (!m_idle.empty()) {
      auto connection = std::move(m_idle.back());
      m_idle.pop_back();
      return Lease(*this, std::move(connection));
    }
  }
  return Lease(*this, std::make_unique<Connection>(m_path));
}

void Pool::GiveBack(std::unique_ptr<Connection> connection) {
  if (!connection) return;
  std::lock_guard lock(m_lock);
  if (m_idle.size() < kMaxIdleConnections) m_idle.push_back(std::move(connection));
}

void Pool::CloseIdle() {
  std::vector<std::unique_ptr<Connection>> closing;
  {
    std::lock_guard lock(m_lock);
    closing.swap(m_idle);
  }
}

}  // namespace Brannic::App::Sqlite
