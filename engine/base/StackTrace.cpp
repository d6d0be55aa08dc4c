#include "engine/base/StackTrace.h"

#include <algorithm>
#include <execinfo.h>

namespace Brannic::Engine {

// Not inlined: its own return address marks where the caller's frames begin.
[[gnu::noinline]] StackTrace StackTrace::Capture(int skip) noexcept {
  constexpr int kExtra = 8;  // room for the frames dropped below
  void* frames[kMaxFrames + kExtra];
  const int depth = ::backtrace(frames, static_cast<int>(kMaxFrames + kExtra));
  // The caller's frame is the one holding Capture's return address, found by
  // value rather than by position: a wrapper of backtrace (AddressSanitizer
  // has one) adds frames in front of Capture's own.
  void* const caller = __builtin_return_address(0);
  int first = 1;
  for (int i = 0; i < depth; ++i) {
    if (frames[i] == caller) {
      first = i;
      break;
    }
  }
  const int drop = std::clamp(first + skip, 0, std::max(depth, 0));
  StackTrace trace;
  trace.m_count = std::min<std::size_t>(static_cast<std::size_t>(depth - drop), kMaxFrames);
  std::copy_n(frames + drop, trace.m_count, trace.m_frames.begin());
  return trace;
}

}  // namespace Brannic::Engine
