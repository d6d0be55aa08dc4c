#pragma once

#include <stdexcept>
#include <string>

#include "engine/base/StackTrace.h"

namespace Brannic::Engine {

// The error every reader and measuring stage raises. It carries the name of its
// kind ("InvalidDataException", "NotSupportedException", ...) beside the
// message, because the scan stores and shows "Kind: message" for a frame that
// could not be read. Messages are meant for the user.
//
// It also keeps the stack where it was made (the constructor's caller first),
// so that crash reporting tells errors of one type apart by where they arose.
class Error : public std::runtime_error {
 public:
  // `skipFrames`: frames above the constructor's caller to leave out of the
  // stack, for helpers that raise on their caller's behalf (ThrowInvalidData
  // passes 1, so the stack starts at the place that called it).
  Error(std::string kind, const std::string& message, int skipFrames = 0);

  const std::string& Kind() const noexcept { return m_kind; }
  std::string Message() const { return what(); }
  // "Kind: message", the form stored in FrameResult::Error.
  std::string Describe() const;
  // Where the error was made, innermost first.
  const StackTrace& Stack() const noexcept { return m_stack; }

 private:
  std::string m_kind;
  StackTrace m_stack;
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
inline constexpr const char* EndOfStream = "EndOfStreamException";
inline constexpr const char* ArgumentOutOfRange = "ArgumentOutOfRangeException";
inline constexpr const char* Xml = "XmlException";

inline constexpr const char* InvalidOperation = "InvalidOperationException";
}  // namespace ErrorKind

[[noreturn]] void ThrowInvalidData(const std::string& message);
[[noreturn]] void ThrowNotSupported(const std::string& message);
// A file ended before a size it declared: the platform's end-of-stream error.
[[noreturn]] void ThrowEndOfStream();

// Turns any exception into the "Kind: message" text of a failed frame. Errors
// of other origins (std::bad_alloc, ...) keep a kind name of their own.
std::string DescribeException(const std::exception& e);

}  // namespace Brannic::Engine
