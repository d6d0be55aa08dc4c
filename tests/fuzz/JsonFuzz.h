#pragma once

// Helpers of the targets that read JSON through the program's contracts.

#include <concepts>
#include <optional>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "storage/json/JsonValue.h"

namespace Corvane::Fuzz {

// Reads `text` with `read` the way the program does: a Json::ReadError is the
// reader's expected refusal; any other exception escapes and is a finding.
template <typename Read>
void ReadOnly(std::string_view text, Read read) {
  try {
    (void)read(text);
  } catch (const Brannic::App::Json::ReadError&) {
  }
}

// For texts the program writes and reads back (settings, the scan cache's
// JSON): whatever `read` takes from the input must be written by `write` as
// a text that reads back, writes again to the same text and, for records that
// compare, gives an equal value. A value the writer cannot write (WriteError)
// escapes and is a finding too.
template <typename T, typename Read, typename Write>
void RoundTrip(const char* target, std::string_view text, Read read, Write write) {
  std::optional<T> first;
  try {
    first = read(text);
  } catch (const Brannic::App::Json::ReadError&) {
    return;
  }
  if (!first) return;  // the text was null
  const std::string written = write(*first);
  std::optional<T> second;
  try {
    second = read(written);
  } catch (const Brannic::App::Json::ReadError& e) {
    Fail(target, std::string("the written text does not read back: ") + e.what() + "\n" + written);
  }
  if (!second) Fail(target, "the written text reads as null:\n" + written);
  const std::string again = write(*second);
  if (again != written) Fail(target, "written twice, the texts differ:\n" + written + "\n" + again);
  if constexpr (std::equality_comparable<T>) {
    if (!(*second == *first)) Fail(target, "the value read back differs:\n" + written);
  }
}

}  // namespace Corvane::Fuzz
