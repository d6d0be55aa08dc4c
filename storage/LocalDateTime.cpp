#include "storage/LocalDateTime.h"

#include <ctime>

namespace Brannic::App {

LocalDateTime LocalDateTime::Now() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  // GCC 12's <chrono> has no time zones: the offset comes from the C library,
  // which applies the rules of the system's zone (daylight saving included).
  const std::time_t seconds = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  const minutes offset{local.tm_gmtoff / 60};
  LocalDateTime value;
  value.Wall = time_point_cast<Engine::Ticks>(now) + offset;
  value.Offset = offset;
  return value;
}

}  // namespace Brannic::App
