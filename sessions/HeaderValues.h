#pragma once

#include <string_view>

#include "engine/image/HeaderMap.h"

namespace Brannic::App {

// A header keyword read as a number.
struct HeaderNumber {
  bool Ok = false;   // the keyword is there and reads as a finite number
  double Value = 0;  // the number when Ok, else 0
};

// Reads `keyword` (ASCII case ignored) with the culture-neutral number rules
// (white space around, a sign, a decimal point, an exponent; no group
// separators). Missing, unreadable and non-finite values ("NaN", "Infinity",
// a number beyond the double range) give {false, 0}, so callers that compare
// or convert the value never meet a NaN or an infinity.
HeaderNumber HeaderDouble(const Engine::HeaderMap& header, std::string_view keyword);

}  // namespace Brannic::App
