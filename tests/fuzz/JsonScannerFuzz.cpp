// Fuzz target: the strict JSON scanner the session files are read with,
// against nlohmann-json, the reader it was written to agree with (texts with
// a NUL byte refused, as the storage reader refuses them). On every input
// both give the same verdict, and for an accepted text the same
// events (values, unescaped texts, numbers to the last bit). The scanner's
// other settings are held to what they promise: passing huge numbers on as
// infinities only ever accepts more, the depth limit refuses a text only
// when it nests deeper than the limit, and replacing ill-formed UTF-8 only
// ever accepts more, with a U+FFFD to show for it.
#include <algorithm>
#include <cmath>

#include "FuzzSupport.h"
#include "sessions/JsonScanner.h"
#include "tests/support/JsonEvents.h"

namespace {

using Brannic::App::JsonScanner;
using Corvane::Fuzz::Fail;
using Corvane::Test::NlohmannEvents;
using Corvane::Test::ScannerEvents;

// The depth the session files are read with.
constexpr int kFileDepth = 64;

int Depth(const std::vector<std::string>& events) {
  int depth = 0;
  int deepest = 0;
  for (const std::string& event : events) {
    if (event == "[" || event == "{") deepest = std::max(deepest, ++depth);
    if (event == "]" || event == "}") --depth;
  }
  return deepest;
}

// True when a number past the double range reached the handler.
bool HasInfinity(const std::vector<std::string>& events) {
  static const std::string plus = Corvane::Test::NumberEvent(INFINITY);
  static const std::string minus = Corvane::Test::NumberEvent(-INFINITY);
  return std::any_of(events.begin(), events.end(), [](const std::string& e) { return e == plus || e == minus; });
}

// True when a text or name holds U+FFFD.
bool HasReplacement(const std::vector<std::string>& events) {
  return std::any_of(events.begin(), events.end(),
                     [](const std::string& e) { return e.find("\xEF\xBF\xBD") != std::string::npos; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // No depth a text of this size can reach.
  const int unlimited = static_cast<int>(std::min<std::size_t>(size, 1 << 24)) + 1;

  ScannerEvents ours;
  const bool accepted = JsonScanner(text, unlimited).Scan(ours);
  if (accepted != Corvane::Test::NlohmannAccepts(text))
    Fail("json_scanner", accepted ? "accepts a text nlohmann-json refuses" : "refuses a text nlohmann-json accepts");
  if (accepted) {
    NlohmannEvents theirs;
    if (!Corvane::Test::NlohmannScan(text, theirs)) Fail("json_scanner", "nlohmann-json's SAX reader refuses");
    if (ours.events != theirs.events) Fail("json_scanner", "the events differ from nlohmann-json's");
  }

  ScannerEvents huge;
  const bool hugeAccepted = JsonScanner(text, unlimited, JsonScanner::HugeNumbers::AsInfinity).Scan(huge);
  if (accepted && (!hugeAccepted || huge.events != ours.events))
    Fail("json_scanner", "passing huge numbers on changes a text without any");
  if (hugeAccepted && !accepted && !HasInfinity(huge.events))
    Fail("json_scanner", "passing huge numbers on accepts a text without an infinity");

  ScannerEvents limited;
  const bool limitedAccepted = JsonScanner(text, kFileDepth, JsonScanner::HugeNumbers::AsInfinity).Scan(limited);
  if (limitedAccepted != (hugeAccepted && Depth(huge.events) <= kFileDepth))
    Fail("json_scanner", "the depth limit decides other than by depth");
  if (limitedAccepted && limited.events != huge.events) Fail("json_scanner", "the depth limit changes the events");

  ScannerEvents replaced;
  const bool replacedAccepted =
      JsonScanner(text, unlimited, JsonScanner::HugeNumbers::AsInfinity, JsonScanner::BadUtf8::Replace).Scan(replaced);
  if (hugeAccepted && (!replacedAccepted || replaced.events != huge.events))
    Fail("json_scanner", "replacing ill-formed UTF-8 changes a text without any");
  if (replacedAccepted && !hugeAccepted && !HasReplacement(replaced.events))
    Fail("json_scanner", "replacing ill-formed UTF-8 accepts a text without a replacement");
  return 0;
}
