#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace Brannic::Engine {

// A file opened for reading only, with a small read-ahead buffer for header
// blocks and direct reads for large pixel chunks. Failures to open or read are
// reported as Error with the platform's kind (FileNotFoundException,
// UnauthorizedAccessException, IOException). Only a regular file is read: it
// is opened without blocking, and a pipe, a device or a socket in its place is
// refused with IOException. Reads end at Length(), the size when opened. Not thread-safe (except ReadAt);
// one per reader call. The descriptor is closed by the destructor, so nothing stays open after
// a failure.
class FileStream {
 public:
  static constexpr std::size_t kBufferSize = 4096;

  explicit FileStream(const std::string& path);
  ~FileStream();
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  const std::string& Path() const { return m_path; }
  // Length of the file in bytes, taken when it was opened.
  std::int64_t Length() const { return m_length; }
  std::int64_t Position() const { return m_position; }
  void Seek(std::int64_t position);

  // Reads up to `count` bytes; returns how many arrived (0 at the end).
  std::size_t Read(void* destination, std::size_t count);
  // Reads until `count` bytes have arrived or the file ends; returns the number read.
  std::size_t ReadFully(void* destination, std::size_t count);
  // Reads `count` bytes at `offset`, fewer only where the file ends; returns the
  // number read. Leaves the position alone, so several threads may read
  // different parts of the file at once.
  std::size_t ReadAt(void* destination, std::size_t count, std::int64_t offset) const;

 private:
  std::size_t ReadRaw(void* destination, std::size_t count, std::int64_t offset) const;

  std::string m_path;
  int m_fd = -1;
  std::int64_t m_length = 0;
  std::int64_t m_position = 0;       // logical position of the next byte handed out
  unsigned char m_buffer[kBufferSize];
  std::int64_t m_bufferStart = 0;    // file offset of m_buffer[0]
  std::size_t m_bufferFill = 0;      // valid bytes in m_buffer
};

// The file's length in bytes, or nullopt when it cannot be read.
std::optional<std::int64_t> FileLength(const std::string& path);

// Throws the Error that describes a failed system call on `path`.
[[noreturn]] void ThrowFileError(int errorNumber, const std::string& path);

// Throws the Error that describes a folder that could not be listed: a
// missing folder is DirectoryNotFoundException, a refused one
// UnauthorizedAccessException, anything else IOException.
[[noreturn]] void ThrowFolderError(int errorNumber, const std::string& path);

}  // namespace Brannic::Engine
