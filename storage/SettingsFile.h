#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

#include "storage/SettingsJsonContext.h"
#include "storage/UserFiles.h"

namespace Brannic::App {

// How many copies of a damaged settings file are kept beside it:
// "<name>.damaged", then "<name>.damaged-2" up to "<name>.damaged-99".
inline constexpr int kDamagedCopies = 99;

// Sets a settings file that could not be read aside by renaming it to the
// first free name of "<path>.damaged", "<path>.damaged-2", ...
// "<path>.damaged-99": a rename needs no free space, and no earlier copy (the
// user's settings of an earlier damage) is ever replaced. Returns the name it
// now has; nullopt when it could not be set aside (no rights, every name
// taken) or was gone already. Never throws.
std::optional<QString> SetAsideDamaged(const QString& path);

// Whether the program may write `path` in this run. It may not once a damaged
// file there could not be set aside: the file is then the only place its
// settings still live, and it stays as it is until the program runs again.
// Thread-safe.
bool MayReplaceSettingsFile(const QString& path);

namespace detail {
// Sets the damaged file at `path` aside; when it cannot be and is still
// there, holds it for the rest of the run.
void SetAsideOrHold(const QString& path);
}  // namespace detail

// Reads a settings file the user keeps ("uploader.json", "sync.json") under
// `record`, member by member (SettingsJsonContext::MemberwiseOptions): a
// member that is missing or whose value does not fit keeps its default, and
// every other member is read (a text value with a byte that is not UTF-8 does
// not fit). nullopt when there is no file, it holds the JSON literal null, it
// cannot be read, or it is damaged: no JSON object at all (cut short, not
// JSON, a list or a number), or a pipe or a device where the file belongs. A
// damaged file is first set aside (SetAsideDamaged), so the settings it held
// outlive the next save; when it cannot be, the file is held for the rest of
// the run (MayReplaceSettingsFile) and not looked at again. Opens without
// blocking and reads no more than the file's size. Thread-safe as far as the
// file system is; never throws.
template <typename T>
std::optional<T> ReadSettingsFile(const QString& path, const Json::Record<T>& record) {
  try {
    if (!MayReplaceSettingsFile(path)) return std::nullopt;
    const FileBytes read = ReadUserFile(path);
    if (read.status == FileRead::Read) {
      try {
        return Json::Deserialize(TextOfBytes(read.bytes), record, SettingsJsonContext::MemberwiseOptions());
      } catch (const Json::ReadError&) {
        // Member by member, only a text that is no JSON object fails.
      }
    } else if (read.status != FileRead::NotRegular) {
      return std::nullopt;
    }
    detail::SetAsideOrHold(path);
    return std::nullopt;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace Brannic::App
