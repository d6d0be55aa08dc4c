// A slow disk for benchmarks, loaded with LD_PRELOAD: every open() of a path
// under SLOW_OPEN_PREFIX first waits SLOW_OPEN_US microseconds (a hard
// disk's seek, a network share's round trip). It also notes when the first
// and the last such open happened, so a benchmark knows when its frames were
// read; the program asks through slow_open_window() (found with dlsym, so
// the same program runs without this library). Being outside the program, it
// slows any build of it the same way.

#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

const char* g_prefix;
std::size_t g_prefixLength;
long g_delayUs;
std::atomic<long> g_opens;
std::atomic<long long> g_firstNs;
std::atomic<long long> g_lastNs;

__attribute__((constructor)) void Init() {
  g_prefix = getenv("SLOW_OPEN_PREFIX");
  g_prefixLength = g_prefix != NULL ? strlen(g_prefix) : 0;
  const char* delay = getenv("SLOW_OPEN_US");
  g_delayUs = delay != NULL ? atol(delay) : 0;
}

long long NowNs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

void Seam(const char* path) {
  if (g_prefixLength == 0 || path == nullptr || std::strncmp(path, g_prefix, g_prefixLength) != 0) return;
  long long expected = 0;
  g_firstNs.compare_exchange_strong(expected, NowNs());
  if (g_delayUs > 0) {
    timespec wait = {g_delayUs / 1000000, (g_delayUs % 1000000) * 1000};
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
  }
  g_lastNs = NowNs();
  ++g_opens;
}

int ModeOf(int flags, va_list args) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, int) : 0;
}

}  // namespace

extern "C" {

// Monotonic seconds (CLOCK_MONOTONIC, as std::chrono::steady_clock) of the
// first and the last slowed open, and their number; 0 when none happened.
__attribute__((visibility("default"))) long slow_open_window(double* first, double* last) {
  *first = static_cast<double>(g_firstNs.load()) / 1e9;
  *last = static_cast<double>(g_lastNs.load()) / 1e9;
  return g_opens.load();
}

#define FORWARD_OPEN(name)                                                 \
  __attribute__((visibility("default"))) int name(const char* path, int flags, ...) { \
    va_list args;                                                          \
    va_start(args, flags);                                                 \
    const int mode = ModeOf(flags, args);                                  \
    va_end(args);                                                          \
    Seam(path);                                                            \
    static int (*real)(const char*, int, ...);                             \
    if (real == nullptr) real = reinterpret_cast<int (*)(const char*, int, ...)>(dlsym(RTLD_NEXT, #name)); \
    return real(path, flags, mode);                                        \
  }

#define FORWARD_OPENAT(name)                                               \
  __attribute__((visibility("default"))) int name(int dir, const char* path, int flags, ...) { \
    va_list args;                                                          \
    va_start(args, flags);                                                 \
    const int mode = ModeOf(flags, args);                                  \
    va_end(args);                                                          \
    Seam(path);                                                            \
    static int (*real)(int, const char*, int, ...);                        \
    if (real == nullptr) real = reinterpret_cast<int (*)(int, const char*, int, ...)>(dlsym(RTLD_NEXT, #name)); \
    return real(dir, path, flags, mode);                                   \
  }

FORWARD_OPEN(open)
FORWARD_OPEN(open64)
FORWARD_OPENAT(openat)
FORWARD_OPENAT(openat64)

}  // extern "C"
