#include <gtest/gtest.h>

#include <exception>

#include "engine/base/Error.h"

using Brannic::Engine::Error;

namespace {

[[gnu::noinline]] void RaiseByHelper() { Brannic::Engine::ThrowInvalidData("bad header"); }
[[gnu::noinline]] void RaiseDirectly() { throw Error("NotSupportedException", "unsupported"); }

template <typename F>
const void* FirstFrame(F raise) {
  try {
    raise();
  } catch (const Error& e) {
    EXPECT_FALSE(e.Stack().Empty());
    return e.Stack().Frames().front();
  }
  ADD_FAILURE() << "nothing was raised";
  return nullptr;
}

}  // namespace

// The stack starts at the raising place (not inside the error or its helper),
// so one place gives one first frame and two places two.
TEST(ErrorStack, FirstFrameIsTheRaisingPlace) {
  const void* first = FirstFrame(RaiseByHelper);
  EXPECT_EQ(FirstFrame(RaiseByHelper), first);
  EXPECT_NE(FirstFrame(RaiseDirectly), first);
  EXPECT_NE(FirstFrame([] { Brannic::Engine::ThrowNotSupported("x"); }), first);
  // A copy keeps the stack.
  try {
    RaiseByHelper();
  } catch (const Error& e) {
    const Error copy = e;
    EXPECT_EQ(copy.Stack().Frames().front(), first);
    EXPECT_EQ(copy.Describe(), "InvalidDataException: bad header");
  }
}
