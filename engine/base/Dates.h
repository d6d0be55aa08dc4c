#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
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

// The parts of an ISO 8601 date and time as written, before any conversion:
// the wall-clock reading (held as a time point of its own, not an instant) and
// the zone offset when the text names one ("Z" is an offset of zero).
struct DateTimeParts {
  UtcTime Wall;
  std::optional<std::chrono::minutes> Offset;
};

// Same grammar as ParseUtcDateTime; keeps the wall-clock time and the offset
// apart. ParseUtcDateTime is Wall - Offset (no offset: taken as UTC).
std::optional<DateTimeParts> ParseDateTimeParts(std::string_view text);

// "yyyy-MM-ddTHH:mm:ss" followed by a fraction of at most seven digits with
// trailing zeros dropped (none when the fraction is zero) and, when given,
// the offset: "Z" when `utcDesignator` is set and the offset is zero,
// otherwise "+hh:mm" or "-hh:mm". The form date-time texts take in JSON.
std::string FormatIsoDateTime(UtcTime wall, std::optional<std::chrono::minutes> offset, bool utcDesignator);

}  // namespace Brannic::Engine
