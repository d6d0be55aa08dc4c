#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/FrameResult.h"
#include "storage/json/JsonContract.h"

namespace Brannic::App {

// The JSON texts in which the scan cache keeps a frame result: the result
// itself (column `result`) and its header keywords (column `header`). Compact,
// members under their declared names in declaration order, null written for
// absent values, NaN and infinities as "NaN", "Infinity", "-Infinity"; on
// reading, names match exactly, unknown members are skipped and absent ones
// keep the record's defaults. The stars, the background map, the header and
// the file size are not part of the result text (blobs, the `header` column
// and the file itself keep them); the computed FwhmArcsec, IsLightFrame and
// HasWcs are written and never read.
//
// Every function is thread-safe; the contract is built once per process.
// Reading throws Json::ReadError for a text that is not valid JSON of the
// expected shape (the cache turns that into a miss).
class ScanCacheJsonContext {
 public:
  using HeaderEntries = std::vector<std::pair<std::string, std::string>>;

  static const Json::Options& Options();
  static const Json::Record<Engine::FieldShape>& FieldShapeRecord();
  static const Json::Record<Engine::Solve::PlateSolution>& PlateSolutionRecord();
  static const Json::Record<Engine::FrameResult>& FrameResultRecord();

  static std::string WriteResult(const Engine::FrameResult& result);
  // nullopt when the text is the JSON value null.
  static std::optional<Engine::FrameResult> ReadResult(std::string_view text);

  // The header as one object of keyword to value, in the map's order; a
  // missing map is written as null.
  static std::string WriteHeader(const Engine::HeaderMap* header);
  // The header's entries in text order, repeats included (a dictionary built
  // from them keeps a repeated key's last value); a null value reads as an
  // empty text. nullopt when the text is null. Keys that differ only in case
  // stay apart here; the cache's case-insensitive copy rejects them.
  static std::optional<HeaderEntries> ReadHeader(std::string_view text);
};

}  // namespace Brannic::App
