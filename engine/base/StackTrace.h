#pragma once

#include <array>
#include <cstddef>
#include <span>

namespace Brannic::Engine {

// The return addresses of the calls that led to a point in the program,
// taken where an error is raised so that a crash report can say where it
// happened and tell two raising places apart. Capturing only walks the stack
// (no symbol lookup, no allocation), which keeps it cheap enough for errors
// that the scan raises for every unreadable file; symbols are looked up only
// when a report is written.
class StackTrace {
 public:
  static constexpr std::size_t kMaxFrames = 24;

  // The stack of the caller of Capture, innermost first, leaving out `skip`
  // more frames above it. At most kMaxFrames frames are kept.
  static StackTrace Capture(int skip = 0) noexcept;

  std::span<void* const> Frames() const noexcept { return {m_frames.data(), m_count}; }
  bool Empty() const noexcept { return m_count == 0; }

 private:
  std::array<void*, kMaxFrames> m_frames{};
  std::size_t m_count = 0;
};

}  // namespace Brannic::Engine
