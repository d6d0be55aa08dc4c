#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace Brannic::App::Sqlite {

// A failed SQLite call: the result code and SQLite's message (which names no
// row data).
class Failure : public std::runtime_error {
 public:
  Failure(int code, const std::string& message) : std::runtime_error(message), m_code(code) {}
  int Code() const { return m_code; }
  // SQLite reports the file as damaged or as no database at all.
  bool IsDamage() const;

 private:
  int m_code;
};

// How long a statement that meets a lock is tried again, and how long it
// waits between tries. SQLite itself already waits up to busy_timeout
// (5,000 ms) inside each try.
inline constexpr std::chrono::milliseconds kRetryPause{150};
inline constexpr std::chrono::seconds kRetryLimit{30};

// A prepared statement, finalised with the object. Every prepare and step
// that SQLite reports busy or locked is reset and tried again after
// kRetryPause until kRetryLimit has passed since the first try.
class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Index of a named parameter ("$path"); throws when the statement has none.
  int Parameter(const char* name) const;
  void Bind(int index, std::int64_t value);
  void Bind(int index, std::string_view text);
  // Binds the bytes (not copied: they must outlive the step) or NULL.
  void Bind(int index, const std::optional<std::vector<unsigned char>>& blob);

  // Steps once; true for a row, false when done.
  bool Step();
  // Releases the row and the bindings so the statement can run again.
  void Reset();

  std::int64_t Int64(int column) const;
  bool IsNull(int column) const;
  std::string_view Text(int column) const;
  std::span<const unsigned char> Blob(int column) const;

 private:
  sqlite3* m_db;
  sqlite3_stmt* m_stmt = nullptr;
};

// One database connection with the cache's per-connection settings
// (synchronous=NORMAL, busy_timeout=5000), closed with the object.
class Connection {
 public:
  explicit Connection(const std::string& path);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* Handle() const { return m_db; }
  // Runs every statement of `sql` to its end, rows ignored.
  void Execute(std::string_view sql);
  // A statement prepared once for this connection and kept with it.
  Statement& Cached(std::string_view sql);

 private:
  sqlite3* m_db = nullptr;
  std::string m_cachedSql;
  std::unique_ptr<Statement> m_cached;
};

// Connections to one database file, handed out one per operation and taken
// back afterwards for reuse (closing and reopening costs more than a lookup).
// Thread-safe; every connection is used by one thread at a time.
class Pool {
 public:
  explicit Pool(std::string path) : m_path(std::move(path)) {}

  class Lease {
   public:
    Lease(Pool& pool, std::unique_ptr<Connection> connection) : m_pool(pool), m_connection(std::move(connection)) {}
    ~Lease() { m_pool.GiveBack(std::move(m_connection)); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Connection* operator->() const { return m_connection.get(); }
    Connection& operator*() const { return *m_connection; }

   private:
    Pool& m_pool;
    std::unique_ptr<Connection> m_connection;
  };

  Lease Take();
  // Closes the idle connections (before the file is replaced).
  void CloseIdle();
  const std::string& Path() const { return m_path; }

 private:
  void GiveBack(std::unique_ptr<Connection> connection);

  std::string m_path;
  std::mutex m_lock;
  std::vector<std::unique_ptr<Connection>> m_idle;
};

}  // namespace Brannic::App::Sqlite
