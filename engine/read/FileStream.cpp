/*
 * Reads a regular file by absolute offset with pread, so the sequential position lives in
 * m_position and not in the descriptor. Read hands out bytes from the buffer, straight from the
 * file, or after a refill, and may return fewer than asked; ReadFully repeats it until the count
 * is met or the file ends. ReadAt loops over ReadRaw instead and changes no member. Failed system
 * calls end in ThrowFileError, which turns an errno value into an error kind.
 */
#include "engine/read/FileStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

#include "engine/base/Error.h"

namespace Brannic::Engine {

void ThrowFileError(int errorNumber, const std::string& path) {
  switch (errorNumber) {
    case ENOENT:
      throw Error(ErrorKind::FileNotFound, "Could not find file '" + path + "'.");
    case ENOTDIR:
      throw Error(ErrorKind::DirectoryNotFound, "Could not find a part of the path '" + path + "'.");
    case EACCES:
    case EPERM:
    case EISDIR:
      throw Error(ErrorKind::UnauthorizedAccess, "Access to the path '" + path + "' is denied.");
    default:
      throw Error(ErrorKind::IO, std::string(std::strerror(errorNumber)) + " : '" + path + "'");
  }
}

[[noreturn]] void ThrowFolderError(int error, const std::string& path) {
  switch (error) {
    // Both cases mean that the folder is not there, so they share one kind, while ThrowFileError
    // tells them apart.
    case ENOENT:
    case ENOTDIR:
      throw Error(ErrorKind::DirectoryNotFound, "Could not find a part of the path '" + path + "'.");
    case EACCES:
    case EPERM:
      throw Error(ErrorKind::UnauthorizedAccess, "Access to the path '" + path + "' is denied.");
    default:
      throw Error(ErrorKind::IO, std::string(std::strerror(error)) + " : '" + path + "'");
  }
}

FileStream::FileStream(const std::string& path) : m_path(path) {
  // O_NONBLOCK: a FIFO named like a frame must not hold the reader until
  // something writes to it; it is refused below like any other special file.
  do {
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (m_fd < 0 && errno == EINTR);
  if (m_fd < 0) ThrowFileError(errno, path);
  struct stat info {};
  // The destructor does not run when a constructor throws, so each failing branch below closes the
  // descriptor itself. errno is copied first because close may overwrite it.
  if (::fstat(m_fd, &info) != 0) {
    const int error = errno;
    ::close(m_fd);
    ThrowFileError(error, path);
  }
  // Opening a folder read-only succeeds, so EISDIR is supplied here by hand.
  if (S_ISDIR(info.st_mode)) {
    ::close(m_fd);
    m_fd = -1;
    ThrowFileError(EISDIR, path);
  }
  if (!S_ISREG(info.st_mode)) {
    // A pipe, a device or a socket has no end to read to.
    ::close(m_fd);
    m_fd = -1;
    throw Error(ErrorKind::IO, "The file '" + path + "' is not a regular file (a pipe, a device or a socket).");
  }
  m_length = static_cast<std::int64_t>(info.st_size);
}

FileStream::~FileStream() {
  if (m_fd >= 0) ::close(m_fd);
}

// A position past the end is accepted; reads there return 0. The buffer is kept, so seeking back
// into its range costs no system call.
void FileStream::Seek(std::int64_t position) { m_position = position < 0 ? 0 : position; }

std::size_t FileStream::ReadRaw(void* destination, std::size_t count, std::int64_t offset) const {
  // Never past the length the file had when it was opened: bytes appended
  // since are not part of what was measured.
  if (offset >= m_length) return 0;
  // With a length of 10000, a request for 4096 bytes at 8192 is cut to 1808. The check above keeps
  // the difference positive, as a negative one would become a huge size.
  count = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(count), m_length - offset));
  for (;;) {
    const ssize_t got = ::pread(m_fd, destination, count, static_cast<off_t>(offset));
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) ThrowFileError(errno, m_path);
  }
}

std::size_t FileStream::Read(void* destination, std::size_t count) {
  if (count == 0) return 0;
  auto* out = static_cast<unsigned char*>(destination);
  // Serve from the buffer when the position falls inside it.
  if (m_position >= m_bufferStart && m_position < m_bufferStart + static_cast<std::int64_t>(m_bufferFill)) {
    const auto offset = static_cast<std::size_t>(m_position - m_bufferStart);
    // With bytes 0 to 4095 buffered, 200 bytes asked at 4000 give 96; the next call refills from
    // 4096.
    const std::size_t n = std::min(count, m_bufferFill - offset);
    std::memcpy(out, m_buffer + offset, n);
    m_position += static_cast<std::int64_t>(n);
    return n;
  }
  // Large reads bypass the buffer: pixel chunks are read straight into place.
  if (count >= kBufferSize) {
    // The buffer still matches its own file range afterwards, so it needs no reset.
    const std::size_t n = ReadRaw(out, count, m_position);
    m_position += static_cast<std::int64_t>(n);
    return n;
  }
  m_bufferStart = m_position;
  m_bufferFill = ReadRaw(m_buffer, kBufferSize, m_position);
  if (m_bufferFill == 0) return 0;
  const std::size_t n = std::min(count, m_bufferFill);
  std::memcpy(out, m_buffer, n);
  m_position += static_cast<std::int64_t>(n);
  return n;
}

std::size_t FileStream::ReadFully(void* destination, std::size_t count) {
  auto* out = static_cast<unsigned char*>(destination);
  std::size_t total = 0;
  while (total < count) {
    const std::size_t n = Read(out + total, count - total);
    // Zero means the end of the file; without the break a truncated file would loop forever.
    if (n == 0) break;
    total += n;
  }
  return total;
}

std::size_t FileStream::ReadAt(void* destination, std::size_t count, std::int64_t offset) const {
  auto* out = static_cast<unsigned char*>(destination);
  std::size_t total = 0;
  while (total < count) {
    const std::size_t n = ReadRaw(out + total, count - total, offset + static_cast<std::int64_t>(total));
    if (n == 0) break;
    total += n;
  }
  return total;
}

std::optional<std::int64_t> FileLength(const std::string& path) {
  struct stat info {};
  // Needs no read permission on the file itself, as nothing is opened.
  if (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return std::nullopt;
  return static_cast<std::int64_t>(info.st_size);
}

}  // namespace Brannic::Engine
