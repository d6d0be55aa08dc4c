#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>

#include "sessions/UploadLedger.h"
#include "storage/StorageTestSupport.h"

namespace Corvane::Test {

// Python arguments go through a shell; hex keeps the quotes in SQL intact.
inline std::string Hex(const std::string& text) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (const unsigned char c : text) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

// The ledger over a real "uploads.db" in a temporary local data folder
// (XDG_DATA_HOME), read and written behind its back with Python's sqlite3.
// The process-wide ledger is invalidated before and after each test.
class LedgerFixture : public testing::Test {
 protected:
  LedgerFixture() { Ledger().Invalidate(); }
  ~LedgerFixture() override { Ledger().Invalidate(); }

  static Brannic::App::UploadLedger& Ledger() { return Brannic::App::UploadLedger::Current(); }
  std::filesystem::path Folder() const { return m_folders.Data() / "Corvane"; }
  std::filesystem::path DbPath() const { return Folder() / "uploads.db"; }

  // Rows of `query` on the ledger file, one line each, columns joined by "\t".
  std::string Sql(const std::string& query) const {
    return RunPython(
        "import sqlite3, sys\n"
        "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
        "for row in c.execute(bytes.fromhex(sys.argv[2]).decode()):\n"
        "    print('\\t'.join(str(v) for v in row))\n",
        {DbPath().string(), Hex(query)});
  }


  // Runs a statement with Python's sqlite3 outside any transaction.
  void Exec(const std::string& statement) const { Sql(statement); }

  static QStringList Keys(std::initializer_list<const char*> keys) {
    QStringList list;
    for (const char* key : keys) list.append(QString::fromUtf8(key));
    return list;
  }

  static std::vector<QString> Sorted(const Brannic::App::UploadLedger::Map& map) {
    std::vector<QString> keys(map.keyBegin(), map.keyEnd());
    std::sort(keys.begin(), keys.end());
    return keys;
  }

  UserFolders m_folders;
};

}  // namespace Corvane::Test
