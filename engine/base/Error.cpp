#include "engine/base/Error.h"

#include <new>

namespace Brannic::Engine {

// Not inlined, so that the frames to leave out are always the same: the
// constructor's own frame, then `skipFrames` more.
[[gnu::noinline]] Error::Error(std::string kind, const std::string& message, int skipFrames)
    : std::runtime_error(message), m_kind(std::move(kind)), m_stack(StackTrace::Capture(1 + skipFrames)) {}

std::string Error::Describe() const { return m_kind + ": " + what(); }

[[gnu::noinline]] void ThrowInvalidData(const std::string& message) {
  throw Error(ErrorKind::InvalidData, message, 1);
}

[[gnu::noinline]] void ThrowNotSupported(const std::string& message) {
  throw Error(ErrorKind::NotSupported, message, 1);
}

void ThrowEndOfStream() { throw Error(ErrorKind::EndOfStream, "Unable to read beyond the end of the stream."); }

std::string DescribeException(const std::exception& e) {
  if (const auto* error = dynamic_cast<const Error*>(&e)) return error->Describe();
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr)
    return "OutOfMemoryException: Insufficient memory to continue the execution of the program.";
  return std::string("Exception: ") + e.what();
}

}  // namespace Brannic::Engine
