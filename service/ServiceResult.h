#pragma once

#include <optional>

#include <QString>

namespace Brannic::App::Sync {

// What every operation of the service client yields: a value or a text for
// the user. The list operations hold an empty list as their value even on
// failure; the bulk upload may hold a value and an error together (a refused
// upload whose answer was readable) or neither (a success whose answer was
// not).
template <typename T>
struct ServiceResult {
  std::optional<T> Value;
  std::optional<QString> Error;  // absent on success

  bool Ok() const { return !Error.has_value(); }
};

}  // namespace Brannic::App::Sync
