// The system's clock, in the local time zone.
#pragma once

#include "platform/clock.h"

namespace rankwell::platform {

class WindowsClock final : public Clock {
 public:
  LocalTime Now() override;
};

}  // namespace rankwell::platform
