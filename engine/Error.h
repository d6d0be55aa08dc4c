#pragma once

#include <stdexcept>
#include <string>

namespace Brannic::Engine {

// The error every reader and measuring stage raises. It carries the name of its
// kind ("InvalidDataException", "NotSupportedException", ...) beside the
// message, because the scan stores and shows "Kind: message" for a frame that
// could not be read. Messages are meant for the user.
class Error : public std::runtime_error {
 public:
  Error(std::string kind, const std::string& message);

  const std::string& Kind() const noexcept { return m_kind; }
  std::string Message() const { return what(); }
  // "Kind: message", the form stored in FrameResult::Error.
  std::string Describe() const;

 private:
  std::string m_kind;
};

// Named kinds, so that call sites read like the rule they implement.
namespace ErrorKind {
inline constexpr const char* InvalidData = "InvalidDataException";
inline constexpr const char* NotSupported = "NotSupportedException";
inline constexpr const char* KeyNotFound = "KeyNotFoundException";
inline constexpr const char* Format = "FormatException";
inline constexpr const char* Overflow = "OverflowException";
inline constexpr const char* IndexOutOfRange = "IndexOutOfRangeException";
inline constexpr const char* IO = "IOException";
inline constexpr const char* FileNotFound = "FileNotFoundException";
inline constexpr const char* DirectoryNotFound = "DirectoryNotFoundException";
inline constexpr const char* UnauthorizedAccess = "UnauthorizedAccessException";
inline constexpr const char* InvalidOperation = "InvalidOperationException";
}  // namespace ErrorKind

[[noreturn]] void ThrowInvalidData(const std::string& message);
[[noreturn]] void ThrowNotSupported(const std::string& message);

// Turns any exception into the "Kind: message" text of a failed frame. Errors
// of other origins (std::bad_alloc, ...) keep a kind name of their own.
std::string DescribeException(const std::exception& e);

}  // namespace Brannic::Engine
