#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>

#include "app/HeapReserve.h"

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/resource.h>
#endif

namespace Corvane::App {
namespace {

#if defined(__GLIBC__)
// Runs the event loop until `done` holds or `ms` have passed; whether it holds.
template <typename Done>
bool RunEventsUntil(Done done, int ms) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

long ThreadPageFaults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

// The reserve must outlast its own freeing: the heap trims only its top, so
// the memory has to stay as free space below a kept block, and allocations
// made afterwards on the same thread must find resident pages there.
TEST(HeapReserveTest, LaterAllocationsLandOnPagesAlreadyThere) {
  constexpr std::size_t kReserve = std::size_t{8} << 20;
  const std::size_t freeBefore = mallinfo2().fordblks;
  QObject context;
  ReserveUiHeap(&context, kReserve);
  // Steps run from the event loop; the freed blocks show as free space at
  // the end.
  ASSERT_TRUE(RunEventsUntil([&] { return mallinfo2().fordblks >= freeBefore + kReserve * 7 / 8; }, 5000));
  RunEventsUntil([] { return false; }, 50);
  ASSERT_GE(mallinfo2().fordblks, freeBefore + kReserve * 7 / 8) << "the reserve was handed back";

  // 6 MiB in small pieces: without the reserve that is some 1,500 new pages,
  // each a fault.
  constexpr std::size_t kPiece = 256;
  std::vector<void*> pieces;
  pieces.reserve((std::size_t{6} << 20) / kPiece);
  const long faultsBefore = ThreadPageFaults();
  for (std::size_t i = 0; i < pieces.capacity(); ++i) {
    auto* piece = static_cast<volatile char*>(std::malloc(kPiece));
    piece[0] = 1;
    piece[kPiece - 1] = 1;
    pieces.push_back(const_cast<char*>(piece));
  }
  const long faults = ThreadPageFaults() - faultsBefore;
  for (void* piece : pieces) std::free(piece);
  EXPECT_LT(faults, 150) << faults;
}

TEST(HeapReserveTest, StepsStopWithTheirContext) {
  const std::size_t freeBefore = mallinfo2().fordblks;
  {
    QObject context;
    ReserveUiHeap(&context, std::size_t{64} << 20);
  }
  // The context is gone before the first step could run: nothing is taken.
  RunEventsUntil([] { return false; }, 50);
  EXPECT_LT(mallinfo2().fordblks, freeBefore + (std::size_t{4} << 20));
}
#endif

}  // namespace
}  // namespace Corvane::App
