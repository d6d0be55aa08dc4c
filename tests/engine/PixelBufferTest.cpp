// The pixel allocator's kept blocks: kept for the next frame while storage is
// in use or a KeepPixelBlocks scope is open, and all returned once nothing is
// in use, whichever free is the last and on whichever thread.

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cstddef>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/image/PixelBuffer.h"

using namespace Brannic::Engine;

namespace {

constexpr std::size_t kLarge = std::size_t{8} << 20;  // kept when freed
constexpr std::size_t kLarge2 = std::size_t{6} << 20;
constexpr std::size_t kSmall = 1000;                  // plain allocation

// One step: allocate (free = false) or free block `block`, then the kept bytes
// expected.
struct Step {
  bool free;
  int block;
  std::size_t kept;
};

struct KeepCase {
  const char* name;
  std::vector<std::size_t> sizes;  // bytes of each block
  bool scope;                      // a KeepPixelBlocks scope open throughout
  std::vector<Step> steps;
  std::size_t keptAfterScope;      // once the scope (if any) is closed
};

class PixelBlockCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The cases count on no other storage in use and nothing kept.
    ASSERT_EQ(PixelBytesInUse(), 0u);
    ASSERT_EQ(KeptPixelBytes(), 0u);
  }
};

}  // namespace

TEST_F(PixelBlockCacheTest, TheFreeThatLeavesNothingInUseReturnsTheKeptBlocks) {
  const std::vector<KeepCase> cases = {
      {"a large block kept while a small one lives; the small one's free returns it",
       {kLarge, kSmall}, false,
       {{false, 0, 0}, {false, 1, 0}, {true, 0, kLarge}, {true, 1, 0}}, 0},
      {"the small block freed first: the large one is the last and keeps nothing",
       {kLarge, kSmall}, false,
       {{false, 0, 0}, {false, 1, 0}, {true, 1, 0}, {true, 0, 0}}, 0},
      {"two large blocks: the first kept, the last free returns it",
       {kLarge, kLarge2}, false,
       {{false, 0, 0}, {false, 1, 0}, {true, 0, kLarge}, {true, 1, 0}}, 0},
      {"a kept block used again for a block of its size",
       {kLarge, kSmall, kLarge}, false,
       {{false, 0, 0}, {false, 1, 0}, {true, 0, kLarge}, {false, 2, 0}, {true, 2, kLarge}, {true, 1, 0}}, 0},
      {"a block of another size returns the kept ones",
       {kLarge, kSmall, kLarge2}, false,
       {{false, 0, 0}, {false, 1, 0}, {true, 0, kLarge}, {false, 2, 0}, {true, 2, kLarge2}, {true, 1, 0}}, 0},
      {"within a scope the last free keeps them; closing the scope returns them",
       {kLarge, kSmall}, true,
       {{false, 0, 0}, {false, 1, 0}, {true, 0, kLarge}, {true, 1, kLarge}}, 0},
      {"within a scope a lone large block is kept",
       {kLarge}, true,
       {{false, 0, 0}, {true, 0, kLarge}}, 0},
  };
  for (const KeepCase& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::optional<KeepPixelBlocks> keep;
      if (c.scope) keep.emplace();
      std::vector<void*> blocks(c.sizes.size(), nullptr);
      for (std::size_t i = 0; i < c.steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        const Step& s = c.steps[i];
        const auto b = static_cast<std::size_t>(s.block);
        if (s.free) {
          FreePixelBytes(blocks[b], c.sizes[b]);
        } else {
          blocks[b] = AllocatePixelBytes(c.sizes[b]);
        }
        EXPECT_EQ(KeptPixelBytes(), s.kept);
      }
    }
    EXPECT_EQ(PixelBytesInUse(), 0u);
    EXPECT_EQ(KeptPixelBytes(), c.keptAfterScope);
  }
}

TEST_F(PixelBlockCacheTest, FreesOnTwoThreadsAtOnceLeaveNothingKept) {
  // Two threads free their blocks at the same moment, again and again. A free
  // that still sees the other's block in use may decide to keep its own just
  // as the other's free leaves nothing in use: the keeping must not outlast
  // that. Large beside large, and large beside small (whose free is the last
  // one about as often).
  for (const std::size_t other : {kLarge2, kSmall}) {
    SCOPED_TRACE(other);
    constexpr int kRounds = 1000;
    std::barrier sync(2);
    std::atomic<int> keptAfterRound{0};
    auto run = [&](std::size_t bytes, bool check) {
      for (int round = 0; round < kRounds; ++round) {
        void* p = AllocatePixelBytes(bytes);
        sync.arrive_and_wait();
        FreePixelBytes(p, bytes);
        sync.arrive_and_wait();
        // Both frees are done: nothing is in use, so nothing may be kept.
        if (check && KeptPixelBytes() != 0) keptAfterRound.fetch_add(1);
        sync.arrive_and_wait();
      }
    };
    std::thread a(run, kLarge, true);
    std::thread b(run, other, false);
    a.join();
    b.join();
    EXPECT_EQ(keptAfterRound.load(), 0);
    EXPECT_EQ(PixelBytesInUse(), 0u);
    EXPECT_EQ(KeptPixelBytes(), 0u);
  }
}
