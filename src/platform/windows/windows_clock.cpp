#include "platform/windows/windows_clock.h"

#include <windows.h>

namespace rankwell::platform {

LocalTime WindowsClock::Now() {
  SYSTEMTIME local{};
  ::GetLocalTime(&local);
  return {local.wYear, local.wMonth,  local.wDay,
          local.wHour, local.wMinute, local.wSecond > 59 ? 59 : local.wSecond};
}

}  // namespace rankwell::platform
