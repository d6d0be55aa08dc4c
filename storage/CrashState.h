#pragma once

// Process-wide state of crash reporting, shared by the report writer
// (CrashReports.cpp) and the process-wide handlers (CrashHandlers.cpp). Not
// part of the library's interface.

#include <atomic>
#include <chrono>
#include <cstdint>

#include "storage/CrashReports.h"

namespace Brannic::App::CrashState {

using Clock = std::chrono::steady_clock;

struct State {
  Clock::time_point started = Clock::now();  // the first use of crash reporting
  UiErrorHandler uiErrors;
};

// Made on first use; that moment is the start time of the reports' "min
// after start".
State& Get();

// A number per report write, so concurrent writes use distinct temporary files.
std::uint64_t NextWriteNumber();

// Only one error may end the process with a report: the first handler to
// claim the final report writes it, later ones (another thread's fatal error,
// the abort that follows std::terminate) wait for it to finish and write
// nothing. Async-signal-safe.
bool ClaimFinalReport() noexcept;
void FinishFinalReport() noexcept;
// Waits (at most a few seconds) while another handler is writing the final report.
void AwaitFinalReport() noexcept;
// A final report was written outside the handlers (the UI-thread error storm).
void MarkFinalReportWritten() noexcept;

}  // namespace Brannic::App::CrashState
