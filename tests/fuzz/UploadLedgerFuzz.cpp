// Fuzz target: the upload ledger ("uploads.db") as the program meets it on
// disk, then asked what it knows, told of an upload and of failed frames.
// The first input byte chooses what lies in the per-user data folder:
//   bit 0 clear: the rest is the file's bytes (a damaged or odd file), with
//     bit 1 set the first two bytes after it give the length of the file and
//     what follows is its write-ahead log;
//   bit 0 set: a real database made here, bits 1-2 choosing the table (the
//     ledger's own, one without types or constraints, one without row ids,
//     a view the ledger can read but not write), filled with rows whose
//     values the rest of the input gives (texts that are not UTF-8, blobs,
//     nulls, reals, tick counts out of range).
// The ledger must never throw past its boundary or crash. After Record the
// in-memory entries hold the keys and after Forget they do not; when the file
// was found damaged it is set aside and the keys recorded are in the fresh one.
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <QString>
#include <QStringList>

#include "FuzzSupport.h"
#include "sessions/UploadLedger.h"
#include "storage/SyncPaths.h"

namespace {

using Brannic::App::UploadLedger;
using Corvane::Fuzz::Fail;
namespace fs = std::filesystem;

const QString kServer = QStringLiteral(" HTTPS://Svc.Test/ ");
const QString kAccount = QStringLiteral("ann");

// The input, read front to back; past its end every byte is 0.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : m_p(data), m_end(data + size) {}
  bool AtEnd() const { return m_p == m_end; }
  std::uint8_t Byte() { return AtEnd() ? 0 : *m_p++; }
  std::string Bytes(std::size_t count) {
    count = std::min<std::size_t>(count, static_cast<std::size_t>(m_end - m_p));
    std::string bytes(reinterpret_cast<const char*>(m_p), count);
    m_p += count;
    return bytes;
  }
  std::string Rest() { return Bytes(static_cast<std::size_t>(m_end - m_p)); }

 private:
  const std::uint8_t* m_p;
  const std::uint8_t* m_end;
};

// Runs `work`, a call of the ledger: an exception that escapes it is a finding.
template <typename Work>
void Guarded(const char* what, Work work) {
  try {
    work();
  } catch (const std::exception& e) {
    Fail("upload_ledger", std::string(what) + " threw: " + e.what());
  } catch (...) {
    Fail("upload_ledger", std::string(what) + " threw");
  }
}

// Runs `sql` on `db`; failures are the point of some inputs and are ignored.
void Exec(sqlite3* db, const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

// One value of column `column` (0 server ... 4 uploaded) bound to parameter
// `column` + 1: a tag byte, then what the tag needs.
void BindValue(sqlite3_stmt* insert, int column, Reader& in, QStringList& frames) {
  const int index = column + 1;
  switch (in.Byte() % 6) {
    case 0: sqlite3_bind_null(insert, index); break;
    case 1: {
      std::int64_t value = 0;
      const std::string bytes = in.Bytes(8);
      std::memcpy(&value, bytes.data(), bytes.size());
      sqlite3_bind_int64(insert, index, value);
      break;
    }
    case 2: {
      double value = 0;
      const std::string bytes = in.Bytes(8);
      std::memcpy(&value, bytes.data(), bytes.size());
      sqlite3_bind_double(insert, index, value);
      break;
    }
    case 3: {
      const std::string text = in.Bytes(in.Byte());
      sqlite3_bind_text(insert, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      if (column == 2) frames.append(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
      break;
    }
    case 4: {
      const std::string blob = in.Bytes(in.Byte());
      sqlite3_bind_blob(insert, index, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
      break;
    }
    default: {
      // What the ledger itself stores.
      static const char* const usual[] = {"https://svc.test", "ann", "M31_0001.fits|1024|2024-05-01T22:10:05",
                                          "M 31"};
      if (column == 4) {
        sqlite3_bind_int64(insert, index, 638500000000000000 + in.Byte());
      } else {
        sqlite3_bind_text(insert, index, usual[column], -1, SQLITE_STATIC);
        if (column == 2) frames.append(QString::fromUtf8(usual[column]));
      }
    }
  }
}

// A database made here, holding the rows the input describes. Returns the
// frame keys given as text.
QStringList MakeDatabase(const std::string& path, int table, Reader& in) {
  QStringList frames;
  if (table == 0) {
    // The ledger's own file: made by the ledger.
    Guarded("Known on no file", [] {
      UploadLedger::Current().Invalidate();
      (void)UploadLedger::Current().Known(kServer, kAccount);
    });
  }
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    sqlite3_close_v2(db);
    Fail("upload_ledger", "cannot make the database");
  }
  const char* into = "uploaded";
  switch (table) {
    case 1:
      Exec(db, "CREATE TABLE uploaded (server, account, frame, target, uploaded, PRIMARY KEY (server, account, frame))");
      break;
    case 2:
      Exec(db, "CREATE TABLE uploaded (server TEXT, account TEXT, frame TEXT, target TEXT, uploaded REAL, "
               "PRIMARY KEY (server, account, frame)) WITHOUT ROWID");
      break;
    case 3:
      Exec(db, "CREATE TABLE rows (server, account, frame, target, uploaded);"
               "CREATE VIEW uploaded AS SELECT * FROM rows");
      into = "rows";
      break;
  }
  sqlite3_stmt* insert = nullptr;
  const std::string sql = std::string("INSERT OR REPLACE INTO ") + into + " VALUES (?, ?, ?, ?, ?)";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &insert, nullptr) == SQLITE_OK) {
    Exec(db, "BEGIN");
    while (!in.AtEnd()) {
      for (int column = 0; column < 5; ++column) BindValue(insert, column, in, frames);
      sqlite3_step(insert);  // a null in a NOT NULL column is refused: the row is left out
      sqlite3_reset(insert);
    }
    Exec(db, "COMMIT");
  }
  sqlite3_finalize(insert);
  sqlite3_close_v2(db);
  return frames;
}

void WriteText(const std::string& path, const std::string& bytes) {
  Corvane::Fuzz::WriteFile(path, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// True when the text survives the database (stored as UTF-8 and read back).
bool Storable(const QString& key) { return QString::fromUtf8(key.toUtf8()) == key; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The per-user data folder is this process's own: XDG_DATA_HOME is read on
  // every look-up of the folder.
  static const std::string folder = [] {
    const std::string home = Corvane::Fuzz::ScratchFolder() + "/data";
    ::setenv("XDG_DATA_HOME", home.c_str(), 1);
    return Brannic::App::Sync::SyncPaths::LocalDirectory().toStdString();
  }();
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  fs::create_directories(folder);
  const std::string path = folder + "/uploads.db";
  UploadLedger& ledger = UploadLedger::Current();

  Reader in(data, size);
  const std::uint8_t mode = in.Byte();
  QStringList keys{QStringLiteral("new.fits|1|")};
  if (mode & 1) {
    keys += MakeDatabase(path, (mode >> 1) & 3, in);
  } else if (mode & 2) {
    const std::size_t length = in.Byte() | (std::size_t{in.Byte()} << 8);
    WriteText(path, in.Bytes(length));
    WriteText(path + "-wal", in.Rest());
  } else {
    WriteText(path, in.Rest());
  }
  const QStringList forget{keys.front(), keys.back(), QStringLiteral("missing|0|")};

  Guarded("Known", [&] {
    ledger.Invalidate();
    const auto known = ledger.Known(kServer, kAccount);
    std::int64_t sum = 0;
    for (auto it = known->cbegin(); it != known->cend(); ++it) sum += UploadLedger::ToTicks(it.value()) + it.key().size();
    (void)sum;
  });
  Guarded("Record", [&] {
    ledger.Record(kServer, kAccount, keys, QStringLiteral("M 31"));
    const auto cached = ledger.Known(kServer, kAccount);
    for (const QString& key : keys)
      if (!cached->contains(key)) Fail("upload_ledger", "a recorded key is not in the cache");
  });
  if (fs::exists(path + ".damaged")) {
    Guarded("Known after setting aside", [&] {
      ledger.Invalidate();
      const auto fresh = ledger.Known(kServer, kAccount);
      for (const QString& key : keys)
        if (Storable(key) && !fresh->contains(key))
          Fail("upload_ledger", "a key recorded after the damaged file was set aside is not in the fresh file");
    });
  }
  Guarded("Forget", [&] {
    ledger.Forget(kServer, kAccount, forget);
    const auto cached = ledger.Known(kServer, kAccount);
    for (const QString& key : forget)
      if (cached->contains(key)) Fail("upload_ledger", "a forgotten key is still in the cache");
  });
  Guarded("Known for another account", [&] {
    (void)ledger.Known(kServer, QStringLiteral("bob"));
    ledger.Invalidate();
  });
  return 0;
}
