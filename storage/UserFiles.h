#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <QByteArray>
#include <QString>

namespace Brannic::App {

// File helpers for the files the program keeps for the user. They hold the
// user's data, so folders the program creates are owner-only (0700) and files
// are owner read/write (0600) from the moment they exist.

// Creates `path` with any missing parents; each folder created here gets mode
// 0700, folders that already exist are left as they are. Returns whether the
// folder exists afterwards. Thread-safe.
bool CreatePrivateDirectory(const QString& path);

// Creates an empty file with mode 0600 when none exists at `path`, so that a
// library opening it later (SQLite) does not create it with looser rights.
// Returns whether a file exists at `path` afterwards.
bool CreatePrivateFile(const QString& path);

// Replaces the content of `path` as one step: the bytes go to `tempPath`
// (default: `path` + "." + process id + ".tmp", in the same folder), created
// with mode 0600, are flushed to disk, and the temporary file is renamed over
// `path`. A failure at any point leaves `path` as it was and removes the
// temporary file. Returns whether `path` now holds the bytes. Callers
// serialise writes of the same file.
bool ReplaceFile(const QString& path, std::string_view bytes, const QString& tempPath = {});

// Appends `bytes` at the end of `path` (O_APPEND, so the bytes land whole at
// the end even when another writer appends too), creating the file with mode
// 0600 when it does not exist. Opened without blocking: a pipe or a device in
// the file's place is not written to (nor waited for). Returns whether every
// byte was written.
bool AppendToPrivateFile(const QString& path, std::string_view bytes);

// The whole file as UTF-8 text. A byte-order mark is honoured: UTF-8's is
// dropped, UTF-16 and UTF-32 text is converted. nullopt when the file cannot
// be read.
std::optional<std::string> ReadTextFile(const QString& path);

// How reading a file of the user's ended.
enum class FileRead {
  Read,        // `bytes` holds the file
  Missing,     // nothing at the path (or a link to nothing)
  NotRegular,  // a pipe, a device or a socket where the file belongs: never read
  Unreadable,  // a folder, no rights, a read error
};

struct FileBytes {
  FileRead status = FileRead::Missing;
  QByteArray bytes;
};

// Reads a file of the user's: opened without blocking (a pipe in its place
// cannot hold the caller), read only when it is a regular file, and never past
// the size it had when it was opened (a file that grows meanwhile, or a
// device, cannot exhaust memory).
FileBytes ReadUserFile(const QString& path);

// The whole file's bytes as ReadUserFile reads them; nullopt when it cannot be
// read.
std::optional<QByteArray> ReadFileBytes(const QString& path);

// A file's bytes as UTF-8 text, the way ReadTextFile reads them.
std::string TextOfBytes(const QByteArray& bytes);

}  // namespace Brannic::App
