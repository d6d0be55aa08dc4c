#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

#include "storage/SettingsJsonContext.h"
#include "storage/UserFiles.h"

namespace Brannic::App {

// Copies a settings file that could not be read to `path` + ".damaged" (mode
// 0600, through a temporary file; an older copy is replaced), as the scan
// cache and the upload ledger keep their damaged databases. Returns whether
// the copy holds `bytes`. Never throws.
bool KeepDamagedCopy(const QString& path, const QByteArray& bytes);

// Reads a settings file the user keeps ("uploader.json", "sync.json") under
// `record`, member by member (SettingsJsonContext::MemberwiseOptions): a
// member that is missing or whose value does not fit keeps its default, and
// every other member is read. nullopt when the file cannot be opened (it does
// not exist), holds the JSON literal null, or is no JSON object at all (cut
// short, not JSON, a list or a number); in the last case its bytes are first
// copied aside (KeepDamagedCopy), so the settings it held outlive the next
// save, which replaces the file. Thread-safe as far as the file system is;
// never throws.
template <typename T>
std::optional<T> ReadSettingsFile(const QString& path, const Json::Record<T>& record) {
  try {
    const std::optional<QByteArray> bytes = ReadFileBytes(path);
    if (!bytes) return std::nullopt;
    try {
      return Json::Deserialize(TextOfBytes(*bytes), record, SettingsJsonContext::MemberwiseOptions());
    } catch (const Json::ReadError&) {
      // Member by member, only a text that is no JSON object fails.
      KeepDamagedCopy(path, *bytes);
      return std::nullopt;
    }
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace Brannic::App
