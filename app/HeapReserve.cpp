#include "app/HeapReserve.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include <QObject>
#include <QTimer>

#if defined(__GLIBC__)
#include <unistd.h>
#endif

namespace Corvane::App {

#if defined(__GLIBC__)
namespace {

// Blocks below glibc's mmap threshold (128 KiB at the start; it only rises),
// so they come from this thread's heap and not from a mapping of their own
// that freeing would unmap.
constexpr std::size_t kBlock = std::size_t{64} << 10;
constexpr std::size_t kBlocksPerStep = 16;

struct Reserve {
  std::size_t Wanted = 0;
  std::vector<char*> Blocks;
};

void Finish(Reserve& reserve) {
  if (reserve.Blocks.empty()) return;
  // The heap hands memory back to the system only from its top. The block at
  // the highest address stays allocated for good (64 KiB), so the others,
  // freed below it, remain the heap's free space instead of being trimmed.
  // (Held where leak checkers see it.)
  [[maybe_unused]] static char* volatile kept = nullptr;
  kept = *std::max_element(reserve.Blocks.begin(), reserve.Blocks.end());
  for (char* block : reserve.Blocks)
    if (block != kept) std::free(block);
  reserve.Blocks.clear();
}

void Step(QObject* context, const std::shared_ptr<Reserve>& reserve) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  for (std::size_t i = 0; i < kBlocksPerStep && reserve->Blocks.size() < reserve->Wanted; ++i) {
    auto* block = static_cast<char*>(std::malloc(kBlock));
    if (block == nullptr) {
      reserve->Wanted = reserve->Blocks.size();
      break;
    }
    // A write to each page makes it resident (madvise's populate is no
    // substitute: under some hypervisors the first touch still traps).
    // Volatile, so the stores and with them the allocation stay.
    for (std::size_t offset = 0; offset < kBlock; offset += page) static_cast<volatile char*>(block)[offset] = 0;
    reserve->Blocks.push_back(block);
  }
  if (reserve->Blocks.size() >= reserve->Wanted)
    Finish(*reserve);
  else
    QTimer::singleShot(0, context, [context, reserve] { Step(context, reserve); });
}

}  // namespace
#endif

void ReserveUiHeap(QObject* context, std::size_t bytes) {
#if defined(__GLIBC__)
  auto reserve = std::make_shared<Reserve>();
  reserve->Wanted = bytes / kBlock;
  reserve->Blocks.reserve(reserve->Wanted);
  QTimer::singleShot(0, context, [context, reserve] { Step(context, reserve); });
#else
  (void)context;
  (void)bytes;
#endif
}

}  // namespace Corvane::App
