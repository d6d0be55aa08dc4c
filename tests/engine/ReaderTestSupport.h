#pragma once

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "engine/base/Error.h"
#include "engine/image/PixelBuffer.h"
#include "support/TestSupport.h"

namespace Corvane::Test {

// Little-endian float32 values that a fixture generator saved as
// <name><suffix> beside a fixture.
inline std::vector<float> ExpectedPixels(const std::string& name, const std::string& suffix = ".expected.f32") {
  const auto bytes = ReadBytes(Fixture(name + suffix));
  std::vector<float> values(bytes.size() / 4);
  std::memcpy(values.data(), bytes.data(), values.size() * 4);
  return values;
}

// Bitwise equality, so NaN matches NaN and -0 differs from 0.
inline void ExpectSamePixels(std::span<const float> actual, std::span<const float> expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    std::uint32_t a, e;
    std::memcpy(&a, &actual[i], 4);
    std::memcpy(&e, &expected[i], 4);
    ASSERT_EQ(a, e) << "pixel " << i << ": " << actual[i] << " vs " << expected[i];
  }
}

// The most frame-sized storage (the pixel allocator's bytes) held at once
// while `read` runs, on one thread, beyond what was in use before: one
// thread's scratch, so that the figure does not depend on the machine.
template <typename F>
std::size_t PixelPeakOnOneThread(F read) {
  std::size_t peak = 0;
  tbb::task_arena(1).execute([&] {
    const std::size_t inUse = Brannic::Engine::PixelBytesInUse();
    Brannic::Engine::ResetPixelBytesPeak();
    read();
    peak = Brannic::Engine::PixelBytesPeak() - inUse;
  });
  return peak;
}

// "Kind: message" of the failure of `read`, or "" when it succeeded.
template <typename F>
std::string ErrorOf(F read) {
  try {
    read();
  } catch (const Brannic::Engine::Error& e) {
    return e.Describe();
  }
  return "";
}

}  // namespace Corvane::Test
