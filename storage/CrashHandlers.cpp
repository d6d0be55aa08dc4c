/*
 * Writes a last report when the process dies, either from an uncaught C++ error or from a fatal
 * signal. Install first gathers the paths, head lines and clock offsets into a global, then
 * registers the terminate handler and the signal handlers, which read that global without
 * allocating. Both routes compete for one atomic state: the first to claim it writes, and a later
 * one waits for it and then lets the process end. The finished report's path goes into the
 * "pending" marker, which CrashReports::TakePending reads. The app name must be set before
 * Install, because the head lines are built there once.
 */
#include <QDir>
#include <QFile>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "storage/CrashReports.h"
#include "storage/CrashState.h"
#include "storage/PlatformInfo.h"
#include "storage/SyncPaths.h"

namespace Brannic::App {
namespace CrashState {
namespace {

enum : int { kNone = 0, kWriting = 1, kDone = 2 };
// An atomic and not a mutex, because a signal handler claims it too and may not take a lock.
std::atomic<int> g_final{kNone};
std::atomic<std::uint64_t> g_writes{0};

}  // namespace

// Built on the first call. PrepareSignalReport makes that call before the handlers are registered,
// so the signal handler needs no access to it.
State& Get() {
  static State state;
  return state;
}

// Relaxed order is enough: CrashReports::Write needs a distinct number for its temporary file name
// and nothing else is published through the counter.
std::uint64_t NextWriteNumber() { return g_writes.fetch_add(1, std::memory_order_relaxed); }

// Succeeds for the first caller alone, since the exchange demands kNone and the state does not go
// back to it. A failed claim means a report is being written or is already settled.
bool ClaimFinalReport() noexcept {
  int expected = kNone;
  return g_final.compare_exchange_strong(expected, kWriting);
}

void FinishFinalReport() noexcept { g_final.store(kDone); }

// Returns at once unless the state is kWriting, so an abort that follows a finished report is not
// delayed.
void AwaitFinalReport() noexcept {
  // nanosleep is async-signal-safe; 5 s is plenty for one small file.
  for (int i = 0; i < 500 && g_final.load() == kWriting; ++i) {
    const timespec tenMs{0, 10'000'000};
    ::nanosleep(&tenMs, nullptr);
  }
}

// Sets the state without a claim, for a report written outside the two handlers: after an error
// storm, the terminate and abort that follow then write no second one.
void MarkFinalReportWritten() noexcept { g_final.store(kDone); }

}  // namespace CrashState

namespace {

constexpr std::array kFatalSignals{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Everything the signal handler needs, prepared by Install, because the
// handler may only call async-signal-safe functions: no allocation, no Qt,
// no locale or time-zone lookups.
struct SignalReport {
  char folder[4096] = {};       // the report folder
  char parent[4096] = {};       // the local data folder, created when missing
  char head[2048] = {};         // report lines 1 and 2
  std::size_t headLength = 0;
  long utcOffsetSeconds = 0;    // the local offset when installed
  timespec started{};           // CLOCK_MONOTONIC at the first use of crash reporting
};
SignalReport g_signal;

std::terminate_handler g_previousTerminate = nullptr;
// A stack overflow leaves no room on the normal stack for a handler. The buffer must hold the
// three Line objects of WriteSignalReport, about 13 KB together, plus the frames of the calls
// below it.
alignas(16) char g_alternateStack[64 * 1024];

// A small append-only text buffer for the handler.
struct Line {
  char text[4352];  // room for a full path
  std::size_t length = 0;

  // Text that does not fit is dropped silently. A length equal to the buffer size therefore means
  // possibly cut text, which the path checks below rely on.
  void Add(const char* s) {
    while (*s != '\0' && length < sizeof text) text[length++] = *s++;
  }
  // Digits are collected from the last to the first and then copied in reverse. Zeros pad up to
  // width, not counting the sign: 7 with width 2 gives "07".
  void Number(long long value, int width = 0) {
    char digits[24];
    int n = 0;
    const bool negative = value < 0;
    // Negating as unsigned keeps the smallest long long from overflowing.
    unsigned long long v = negative ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0 && n < 20);
    while (n < width) digits[n++] = '0';
    if (negative && length < sizeof text) text[length++] = '-';
    while (n > 0 && length < sizeof text) text[length++] = digits[--n];
  }
};

// write may accept fewer bytes than asked, so the loop goes on with the rest. An interrupted call
// is repeated; another error abandons the remainder.
void WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
void CivilFromDays(long long z, long long& y, unsigned& m, unsigned& d) {
  // Counts from 1 March of year 0, so that a leap day is the last day of its year. Day 0 becomes
  // 719468: era 4, day 135080 of the era, year 369 of it, day 306 of that year, hence month index
  // 10. That gives 1 January, and the final step lifts 1969 to 1970.
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<long long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
}

const char* SignalName(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
  }
}

// The minimal report of a fatal signal, made of async-signal-safe calls only.
void WriteSignalReport(int signal) {
  timespec wall{};
  timespec mono{};
  ::clock_gettime(CLOCK_REALTIME, &wall);
  ::clock_gettime(CLOCK_MONOTONIC, &mono);
  const long long local = static_cast<long long>(wall.tv_sec) + g_signal.utcOffsetSeconds;
  // Rounds down for times before 1970 too: local -1 gives day -1 and second 86399, where plain
  // division would give day 0 and a negative second.
  const long long days = (local >= 0 ? local : local - 86399) / 86400;
  const long long secondOfDay = local - days * 86400;
  long long year = 0;
  unsigned month = 0;
  unsigned day = 0;
  CivilFromDays(days, year, month, day);
  const long long hour = secondOfDay / 3600;
  const long long minute = secondOfDay / 60 % 60;
  const long long second = secondOfDay % 60;
  const long long millis = wall.tv_nsec / 1'000'000;
  // The nanosecond part may be negative and corrects the seconds: from 10.9 s to 12.1 s is 2000 -
  // 800 = 1200 ms.
  const long long elapsedMs = (static_cast<long long>(mono.tv_sec) - g_signal.started.tv_sec) * 1000 +
                              (mono.tv_nsec - g_signal.started.tv_nsec) / 1'000'000;
  // Whole minutes, halves away from zero (the elapsed time is never negative).
  const long long minutes = (elapsedMs + 30'000) / 60'000;

  ::mkdir(g_signal.parent, 0700);
  ::mkdir(g_signal.folder, 0700);

  // Builds the same name form as CrashReports::Write, such as crash-20240305-070809-042.txt. The
  // fixed widths matter, because pruning takes the greatest names for the newest reports.
  Line path;
  path.Add(g_signal.folder);
  path.Add("/crash-");
  path.Number(year, 4);
  path.Number(month, 2);
  path.Number(day, 2);
  path.Add("-");
  path.Number(hour, 2);
  path.Number(minute, 2);
  path.Number(second, 2);
  path.Add("-");
  path.Number(millis, 3);
  path.Add(".txt");
  // A full buffer may hold a cut path and has no room for the terminating zero, so no file is
  // opened.
  if (path.length >= sizeof path.text) return;
  path.text[path.length] = '\0';

  // O_NOFOLLOW makes the open fail if the name is a symbolic link, and mode 0600 keeps a new file
  // private to the user.
  const int fd = ::open(path.text, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  WriteAll(fd, g_signal.head, g_signal.headLength);
  Line when;
  when.Add("When: ");
  when.Number(year, 4);
  when.Add("-");
  when.Number(month, 2);
  when.Add("-");
  when.Number(day, 2);
  when.Add(" ");
  when.Number(hour, 2);
  when.Add(":");
  when.Number(minute, 2);
  when.Add(":");
  when.Number(second, 2);
  when.Add(" local, ");
  when.Number(minutes);
  when.Add(" min after start\nOutcome: ");
  when.Add(CrashReports::kAppClosed);
  when.Add("\n\nFatal signal ");
  when.Number(signal);
  when.Add(" (");
  when.Add(SignalName(signal));
  when.Add(")\n");
  WriteAll(fd, when.text, when.length);
  // backtrace was called once at installation, so the unwinder is loaded
  // and this call allocates nothing; backtrace_symbols_fd is signal-safe.
  void* frames[64];
  const int depth = ::backtrace(frames, 64);
  ::backtrace_symbols_fd(frames, depth, fd);
  ::close(fd);

  // The marker comes last, so it names a report whose writing has already ended.
  Line marker;
  marker.Add(g_signal.folder);
  marker.Add("/pending");
  if (marker.length >= sizeof marker.text) return;
  marker.text[marker.length] = '\0';
  const int pending = ::open(marker.text, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (pending < 0) return;
  WriteAll(pending, path.text, path.length);
  ::close(pending);
}

void OnFatalSignal(int signal, siginfo_t*, void*) {
  const int savedErrno = errno;
  if (CrashState::ClaimFinalReport()) {
    WriteSignalReport(signal);
    CrashState::FinishFinalReport();
  } else {
    CrashState::AwaitFinalReport();
  }
  errno = savedErrno;
  // SA_RESETHAND has restored the default action: the signal, raised again
  // (delivered once this handler returns), ends the process as it would have
  // without the handler.
  ::raise(signal);
}

// Runs as ordinary code, so it can use the full CrashReports::Write with the error's type and
// stack. Without an active exception the pointer is null and the report says there are no details.
// The state must be finished before the abort below, or the SIGABRT handler would wait the full 5
// s for it.
[[noreturn]] void OnTerminate() {
  if (CrashState::ClaimFinalReport()) {
    try {
      if (const auto path = CrashReports::Write(std::current_exception(), CrashReports::kAppClosed))
        CrashReports::MarkPending(*path);
    } catch (...) {
    }
    CrashState::FinishFinalReport();
  } else {
    CrashState::AwaitFinalReport();
  }
  if (g_previousTerminate != nullptr) g_previousTerminate();
  std::abort();
}

// Cuts to size - 1 bytes and always terminates, so size must be at least 1.
void CopyText(char* to, std::size_t size, const QByteArray& from) {
  const std::size_t n = std::min<std::size_t>(size - 1, static_cast<std::size_t>(from.size()));
  std::memcpy(to, from.constData(), n);
  to[n] = '\0';
}

void PrepareSignalReport() {
  // Splits the start time into whole seconds and the remaining nanoseconds: 12.345 s becomes 12
  // and 345000000.
  const auto started = CrashState::Get().started.time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(started);
  g_signal.started.tv_sec = static_cast<time_t>(seconds.count());
  g_signal.started.tv_nsec = static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(started - seconds).count());

  CopyText(g_signal.folder, sizeof g_signal.folder, QFile::encodeName(CrashReports::Folder()));
  CopyText(g_signal.parent, sizeof g_signal.parent, QFile::encodeName(Sync::SyncPaths::LocalDirectory()));
  const QString arch = PlatformInfo::OsArchitecture();
  // The same two opening lines as in CrashReports::Write, so both kinds of report begin alike.
  const QString head = CrashReports::HeadLine(CrashReports::Version(), CrashReports::BuildDate()) + QLatin1Char('\n') +
                       PlatformInfo::OsDescription() + QStringLiteral(" (") + arch.left(1).toUpper() + arch.mid(1) +
                       QStringLiteral("), ") + PlatformInfo::Toolchain() + QLatin1Char('\n');
  CopyText(g_signal.head, sizeof g_signal.head, head.toUtf8());
  g_signal.headLength = std::strlen(g_signal.head);

  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  // Seconds east of UTC, to be added to UTC: 7200 for a zone two hours ahead.
  g_signal.utcOffsetSeconds = local.tm_gmtoff;

  // The first backtrace loads the unwinder (dlopen, malloc): do it here, not
  // in the handler.
  void* warm[4];
  ::backtrace(warm, 4);
}

}  // namespace

void CrashReports::Install() {
  static std::once_flag once;
  // Preparation comes first, since a signal may arrive as soon as a handler is registered. A
  // second run would store OnTerminate as its own predecessor and make it call itself without end.
  std::call_once(once, [] {
    PrepareSignalReport();
    g_previousTerminate = std::set_terminate(OnTerminate);

    stack_t alternate{};
    alternate.ss_sp = g_alternateStack;
    alternate.ss_size = sizeof g_alternateStack;
    ::sigaltstack(&alternate, nullptr);
    struct sigaction action {};
    action.sa_sigaction = OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    // With an empty mask a different fatal signal can interrupt the handler; it then fails the
    // claim, waits and ends the process.
    sigemptyset(&action.sa_mask);
    for (const int signal : kFatalSignals) ::sigaction(signal, &action, nullptr);
  });
}

}  // namespace Brannic::App
