#pragma once

#include <chrono>
#include <optional>

#include "engine/base/Dates.h"

namespace Brannic::App {

// A local date and time as the settings keep it: the wall-clock reading, to
// 100 ns (QDateTime holds only milliseconds), and the UTC offset in force when
// it was taken. A value without an offset is a bare reading; the default is
// the earliest one, 0001-01-01T00:00:00.
struct LocalDateTime {
  Engine::UtcTime Wall = Engine::UtcTime(std::chrono::sys_days(std::chrono::year{1} / 1 / 1));
  std::optional<std::chrono::minutes> Offset;

  // The current local time with the offset the system reports for it.
  static LocalDateTime Now();

  // The instant; a bare reading counts as UTC.
  Engine::UtcTime ToUtc() const { return Wall - Offset.value_or(std::chrono::minutes{0}); }

  friend bool operator==(const LocalDateTime&, const LocalDateTime&) = default;
};

}  // namespace Brannic::App
