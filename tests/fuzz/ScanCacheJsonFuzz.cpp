// Fuzz target: the scan cache's JSON texts, a stored result (column
// `result`) and its header (column `header`). Each is read, written, read
// and written again; the header's entries go through the case-insensitive
// header map the cache builds from them.
#include "JsonFuzz.h"
#include "engine/image/HeaderMap.h"
#include "storage/ScanCacheJsonContext.h"

namespace {

using namespace Brannic::App;
using Entries = ScanCacheJsonContext::HeaderEntries;

// The entries as a header map: a key that differs from an earlier one only
// in case replaces its value (the cache itself calls such a row a miss).
Brannic::Engine::HeaderMap MapOf(const Entries& entries) {
  Brannic::Engine::HeaderMap map;
  for (const auto& [key, value] : entries) map.Set(key, value);
  return map;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Corvane::Fuzz::RoundTrip<Brannic::Engine::FrameResult>(
      "result", text, [](std::string_view t) { return ScanCacheJsonContext::ReadResult(t); },
      [](const Brannic::Engine::FrameResult& r) { return ScanCacheJsonContext::WriteResult(r); });
  Corvane::Fuzz::RoundTrip<Brannic::Engine::HeaderMap>(
      "header", text,
      [](std::string_view t) -> std::optional<Brannic::Engine::HeaderMap> {
        const std::optional<Entries> entries = ScanCacheJsonContext::ReadHeader(t);
        if (!entries) return std::nullopt;
        return MapOf(*entries);
      },
      [](const Brannic::Engine::HeaderMap& map) { return ScanCacheJsonContext::WriteHeader(&map); });
  return 0;
}
