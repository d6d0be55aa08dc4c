#pragma once

#include <exception>
#include <span>

namespace Brannic::App::ThrowSites {

// Where an exception was thrown: the return addresses of the calls that led
// to its throw expression, innermost first, recorded by the program's throw
// hook for every exception of any type (std::, Qt's, a library's own) that
// goes through a throw expression. Leading frames inside the C++ runtime
// (std::vector::at raises from there) are left out, so the first frame is the
// program's own place.
//
// Empty when nothing was recorded: a null pointer, an exception made without
// a throw (std::make_exception_ptr), an Engine::Error (which keeps its own
// stack; see Error::Stack), a throw from code the hook does not reach (a
// runtime of another language, or another module on platforms without
// symbol interposition), and platforms where the hook is not built.
//
// The frames live in the exception object: valid while `error` holds it.
// Thread-safe; symbols are looked up only for the runtime's own frames.
std::span<void* const> Of(const std::exception_ptr& error) noexcept;

}  // namespace Brannic::App::ThrowSites
