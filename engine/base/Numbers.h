#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace Brannic::Engine {

// Rounds to `decimals` places, ties to even: nearbyint(v * 10^n) / 10^n under
// the default rounding mode. A magnitude of 1e16 or more is returned unchanged
// (such values have no fractional digits left to round), as are NaN and the
// infinities.
double RoundTo(double value, int decimals);

// Rounds to the nearest integer value, ties to even (as a double).
double RoundHalfEven(double value);

// Culture-neutral real number: optional white space, an optional sign, decimal
// digits with an optional "." and an optional exponent, optional white space.
// "NaN", "Infinity" and "-Infinity" (letters in any case) are accepted. No
// thousands separators, no hexadecimal. Values beyond the double range read as
// infinity, as the runtime parsers do. Returns nullopt for anything else.
std::optional<double> ParseDouble(std::string_view text);

enum class IntParse { Ok, Format, Overflow };

// Culture-neutral integer: optional white space, optional sign, decimal digits,
// optional white space. Reports whether the text was malformed or out of range,
// because the readers turn the two into different errors.
IntParse ParseInt64(std::string_view text, std::int64_t& value);
IntParse ParseInt32(std::string_view text, std::int32_t& value);

std::optional<std::int32_t> ParseInt32(std::string_view text);
std::optional<std::int64_t> ParseInt64(std::string_view text);

}  // namespace Brannic::Engine
