#include "engine/StackTrace.h"

#include <algorithm>
#include <execinfo.h>

namespace Brannic::Engine {

// Not inlined: the frame of Capture itself is the first one dropped.
[[gnu::noinline]] StackTrace StackTrace::Capture(int skip) noexcept {
  constexpr int kExtra = 8;  // room for the frames dropped below
  void* frames[kMaxFrames + kExtra];
  const int depth = ::backtrace(frames, static_cast<int>(kMaxFrames + kExtra));
  const int drop = std::clamp(1 + skip, 0, std::max(depth, 0));
  StackTrace trace;
  trace.m_count = std::min<std::size_t>(static_cast<std::size_t>(depth - drop), kMaxFrames);
  std::copy_n(frames + drop, trace.m_count, trace.m_frames.begin());
  return trace;
}

}  // namespace Brannic::Engine
