// The time of day, behind an interface so that tests can set the date a run believes it is.
#pragma once

namespace rankwell::platform {

// A moment as the local calendar and clock show it.
struct LocalTime {
  int year = 0;
  int month = 0;  // 1 to 12
  int day = 0;    // 1 to 31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  Clock() = default;
  Clock(const Clock&) = delete;
  Clock& operator=(const Clock&) = delete;

  // The local date and time now.
  virtual LocalTime Now() = 0;
};

}  // namespace rankwell::platform
