/*
 * Looks a keyword up as text and parses it, with each failure giving the same default result, so
 * only Ok tells a real 0 apart.
 */
#include "sessions/HeaderValues.h"

#include <cmath>
#include <optional>

#include "engine/base/Numbers.h"

namespace Brannic::App {

HeaderNumber HeaderDouble(const Engine::HeaderMap& header, std::string_view keyword) {
  const std::string* text = header.Find(keyword);
  if (text == nullptr) return {};
  const std::optional<double> value = Engine::ParseDouble(*text);
  if (!value || !std::isfinite(*value)) return {};
  return {true, *value};
}

}  // namespace Brannic::App
