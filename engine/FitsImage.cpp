/*
 * Looks up header values under alternative keys, in the caller's order of preference; a key with
 * an empty value counts as missing.
 */
#include "engine/FitsImage.h"

#include "engine/Numbers.h"

namespace Brannic::Engine {

std::optional<std::string> FitsImage::Get(std::initializer_list<std::string_view> keys) const {
  for (std::string_view key : keys) {
    const std::string* value = Header->Find(key);
    if (value != nullptr && !value->empty()) return *value;
  }
  return std::nullopt;
}

std::optional<double> FitsImage::GetDouble(std::initializer_list<std::string_view> keys) const {
  const auto text = Get(keys);
  if (!text) return std::nullopt;
  // Only the first non-empty text is parsed; later keys are not tried if it is no number.
  return ParseDouble(*text);
}

}  // namespace Brannic::Engine
