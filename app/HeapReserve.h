#pragma once

#include <cstddef>

class QObject;

namespace Corvane::App {

// Touches `bytes` of the UI thread's heap once and keeps them in the process
// as free space, so that later allocations on this thread land on pages that
// are already there.
//
// Why: a scan's first rows make the tables' cells (a few hundred items, their
// bindings and text layouts: several MiB of small allocations) in one frame.
// On a young heap that memory is new, and every new page is a page fault;
// under virtualisation each costs microseconds, which made that frame alone
// 20 to 30 ms longer. The memory is what the first scan takes anyway.
//
// Called once, on the UI thread; the work runs from its event loop, 1 MiB a
// step, each step a posted call of its own, so no step holds the thread for
// long; steps stop with `context`. Meant for idle time, after the window's
// first frame. Only with glibc's allocator; elsewhere it does nothing.
inline constexpr std::size_t kUiHeapReserve = std::size_t{16} << 20;

void ReserveUiHeap(QObject* context, std::size_t bytes = kUiHeapReserve);

}  // namespace Corvane::App
