#include "storage/ThrowSites.h"

// The throw hook. A throw expression compiles into two calls of the C++
// runtime: __cxa_allocate_exception makes room for the exception object (with
// the runtime's exception header in front of it), then __cxa_throw raises it.
// Both are defined here as well; the program's own definition comes first in
// symbol lookup, so throws inside shared libraries (libstdc++'s
// std::__throw_out_of_range_fmt, Qt) reach it too. Each passes on to the
// runtime's definition, found with dlsym(RTLD_NEXT) (a sanitizer's wrapper of
// __cxa_throw, when there is one, then runs as before):
// - allocating asks the runtime for a little more room and puts a Site behind
//   the object; the Site is found again from the object alone through a word
//   of padding in the header that the runtime zeroes and never uses;
// - throwing fills the Site with the raw return addresses of the stack.
// The Site lives and dies with the exception object, wherever exception_ptr
// copies carry it (another thread, a coroutine's promise).
//
// The reader is in this file on purpose: CrashReports calls it, so the static
// linker always takes this object, and with it the hook, into a program that
// reports crashes. (A program that links this library and throws takes it
// anyway: its throw expressions ask for the two symbols defined here before
// the linker reaches the C++ runtime.) The program exports both symbols
// dynamically without being told, because shared libraries define them too.

#include <cxxabi.h>
#include <dlfcn.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <typeinfo>

#include "engine/base/Error.h"
#include "engine/base/StackTrace.h"

// The header layouts this hook knows (64-bit Itanium C++ ABI):
// - libstdc++ (Linux): __cxa_refcounted_exception, 128 bytes before the
//   object, opens with a 4-byte reference count followed by padding up to the
//   16-byte-aligned __cxa_exception; the word at object - 120 is unused.
// - libc++abi (macOS): __cxa_exception, 128 bytes before the object, opens
//   with an unused pointer-sized field `reserve`, at object - 128.
// Elsewhere (Windows' own runtime, 32-bit ABIs) nothing is hooked.
#if defined(__LP64__) && (defined(__x86_64__) || defined(__aarch64__))
#if defined(__GLIBCXX__)
#define CORVANE_THROW_HOOK 1
constexpr std::ptrdiff_t kSiteWordOffset = -120;
#elif defined(__APPLE__) && defined(_LIBCPP_VERSION)
#define CORVANE_THROW_HOOK 1
constexpr std::ptrdiff_t kSiteWordOffset = -128;
#endif
#endif

namespace Brannic::App::ThrowSites {

#if defined(CORVANE_THROW_HOOK)
namespace {

constexpr std::uint64_t kSiteMark = 0x436f7276616e6553;  // tells a Site from stray bytes

struct Site {
  std::uint64_t mark = kSiteMark;
  const void* object;  // the exception object the Site belongs to
  Engine::StackTrace stack;
};

// The room behind an object of `size` bytes starts at the next multiple of
// the Site's alignment.
constexpr std::size_t SiteOffset(std::size_t size) { return (size + alignof(Site) - 1) / alignof(Site) * alignof(Site); }

void* SiteWord(void* object) { return static_cast<char*>(object) + kSiteWordOffset; }

Site* SiteOf(void* object) noexcept {
  if (object == nullptr) return nullptr;
  Site* site = nullptr;
  std::memcpy(&site, SiteWord(object), sizeof site);
  if (site == nullptr || site->mark != kSiteMark || site->object != object) return nullptr;
  return site;
}

template <typename Function>
Function* Next(const char* name) noexcept {
  return reinterpret_cast<Function*>(::dlsym(RTLD_NEXT, name));
}

// The base address of the module holding the C++ runtime's catch machinery
// (libstdc++.so, libc++abi.dylib): frames there are the runtime raising on
// the program's behalf.
const void* RuntimeModule() noexcept {
  static const void* const base = [] {
    Dl_info info{};
    void* const symbol = ::dlsym(RTLD_DEFAULT, "__cxa_begin_catch");
    return symbol != nullptr && ::dladdr(symbol, &info) != 0 ? static_cast<const void*>(info.dli_fbase) : nullptr;
  }();
  return base;
}

bool InRuntime(void* frame) noexcept {
  Dl_info info{};
  // A return address points after its call; the byte before it is still
  // inside the calling function.
  const auto pc = reinterpret_cast<std::uintptr_t>(frame) - 1;
  return RuntimeModule() != nullptr && ::dladdr(reinterpret_cast<void*>(pc), &info) != 0 &&
         info.dli_fbase == RuntimeModule();
}

}  // namespace

std::span<void* const> Of(const std::exception_ptr& error) noexcept {
  // An exception_ptr of these runtimes is one pointer to the thrown object.
  static_assert(sizeof(std::exception_ptr) == sizeof(void*));
  void* object = nullptr;
  std::memcpy(&object, &error, sizeof object);
  const Site* site = SiteOf(object);
  if (site == nullptr) return {};
  std::span<void* const> frames = site->stack.Frames();
  while (!frames.empty() && InRuntime(frames.front())) frames = frames.subspan(1);
  return frames;
}

#else

std::span<void* const> Of(const std::exception_ptr&) noexcept { return {}; }

#endif

}  // namespace Brannic::App::ThrowSites

#if defined(CORVANE_THROW_HOOK)
namespace __cxxabiv1 {
extern "C" {

using Brannic::App::ThrowSites::Site;

[[gnu::visibility("default")]] void* __cxa_allocate_exception(std::size_t size) noexcept {
  using namespace Brannic::App::ThrowSites;
  static auto* const allocate = Next<void*(std::size_t) noexcept>("__cxa_allocate_exception");
  const std::size_t at = SiteOffset(size);
  // The runtime never returns null: it ends the program when even its
  // emergency pool is exhausted.
  void* const object = allocate(at + sizeof(Site));
  void* const word = SiteWord(object);
  void* previous = nullptr;
  std::memcpy(&previous, word, sizeof previous);
  // The runtime has just zeroed its header; a word that is not zero means a
  // layout other than the one above, which is left alone.
  if (previous != nullptr) return object;
  Site* const site = ::new (static_cast<char*>(object) + at) Site{kSiteMark, object, {}};
  std::memcpy(word, &site, sizeof site);
  return object;
}

[[gnu::visibility("default")]] void __cxa_throw(void* object, std::type_info* type, void (*destroy)(void*)) {
  using namespace Brannic::App::ThrowSites;
  using Throw = void(void*, std::type_info*, void (*)(void*));
  static auto* const raise = Next<Throw>("__cxa_throw");
  // An Engine::Error took its own stack when it was made, starting where its
  // raising helper was called; taking another here would only cost time.
  if (Site* const site = SiteOf(object); site != nullptr && *type != typeid(Brannic::Engine::Error))
    site->stack = Brannic::Engine::StackTrace::Capture(1);  // from the throw expression outwards
  raise(object, type, destroy);
  __builtin_unreachable();
}

}  // extern "C"
}  // namespace __cxxabiv1
#endif
