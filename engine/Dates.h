#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace Brannic::Engine {

// 100-nanosecond ticks, the finest resolution that header and file dates carry
// (seven fractional digits).
using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>;
using UtcTime = std::chrono::sys_time<Ticks>;

// Parses an ISO 8601 date and time, culture-neutral: "YYYY-MM-DD", optionally
// followed by "T" or a space and "hh:mm", ":ss" and a fraction of up to seven
// digits (further digits are dropped), and optionally a zone ("Z", "+hh:mm",
// "+hhmm", "+hh"). A time without a zone is taken as UTC; one with a zone is
// converted to UTC. White space around the text is allowed.
std::optional<UtcTime> ParseUtcDateTime(std::string_view text);

}  // namespace Brannic::Engine
