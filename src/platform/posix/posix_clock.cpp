#include "platform/posix/posix_clock.h"

#include <ctime>

namespace rankwell::platform {

LocalTime PosixClock::Now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::tzset();
  if (::localtime_r(&now, &local) == nullptr) return {};
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
          local.tm_hour,        local.tm_min,     local.tm_sec > 59 ? 59 : local.tm_sec};
}

}  // namespace rankwell::platform
