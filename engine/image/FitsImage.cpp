#include "engine/image/FitsImage.h"

#include "engine/base/Error.h"
#include "engine/base/Numbers.h"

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
  return ParseDouble(*text);
}

std::span<const float> FitsImage::Plane() const {
  if (Width < 0 || Height < 0 ||
      Pixels.size() < static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height))
    ThrowInvalidData("The pixel plane does not match the image size.");
  return {Pixels.data(), static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height)};
}

}  // namespace Brannic::Engine
