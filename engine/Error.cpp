/*
 * Builds errors that carry a kind name beside their message, and renders a caught exception as one
 * line of text with its kind in front.
 */
#include "engine/Error.h"

#include <new>

namespace Brannic::Engine {

Error::Error(std::string kind, const std::string& message)
    : std::runtime_error(message), m_kind(std::move(kind)) {}

std::string Error::Describe() const { return m_kind + ": " + what(); }

void ThrowInvalidData(const std::string& message) { throw Error(ErrorKind::InvalidData, message); }

void ThrowNotSupported(const std::string& message) { throw Error(ErrorKind::NotSupported, message); }

void ThrowEndOfStream() { throw Error(ErrorKind::EndOfStream, "Unable to read beyond the end of the stream."); }

std::string DescribeException(const std::exception& e) {
  // Tested first, since an Error brings its own kind; exceptions matching neither test get the
  // general kind "Exception".
  if (const auto* error = dynamic_cast<const Error*>(&e)) return error->Describe();
  // A fixed text, because what() of bad_alloc differs between standard libraries.
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr)
    return "OutOfMemoryException: Insufficient memory to continue the execution of the program.";
  return std::string("Exception: ") + e.what();
}

}  // namespace Brannic::Engine
