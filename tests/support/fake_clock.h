// Test support: a clock that shows whatever the test sets, so that no test depends on the date.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "platform/clock.h"

namespace rankwell::testing {

// The moment every test runs at unless it sets another: a day like any other.
inline constexpr platform::LocalTime kTestNow{2026, 3, 14, 0, 5, 0};

class FakeClock final : public platform::Clock {
 public:
  explicit FakeClock(const platform::LocalTime& moment = kTestNow) : now(moment) {}
  platform::LocalTime now;
  platform::LocalTime Now() override { return now; }
};

// A clock that shows `first` at the first look and `later` at every look after it: a run's start,
// and a moment in the run some time on, such as the start of a wait.
class ClockMovedOn final : public platform::Clock {
 public:
  ClockMovedOn(const platform::LocalTime& first, const platform::LocalTime& later)
      : first_(first), later_(later) {}
  int looks = 0;
  platform::LocalTime Now() override { return looks++ == 0 ? first_ : later_; }

 private:
  platform::LocalTime first_;
  platform::LocalTime later_;
};

// "2026-03-14T00:05:00" for kTestNow.
inline std::string FormatLocalTime(const platform::LocalTime& time) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", time.year, time.month, time.day,
                time.hour, time.minute, time.second);
  return text;
}

// The reverse of FormatLocalTime; nothing for any other text.
inline std::optional<platform::LocalTime> ParseLocalTime(const std::string& text) {
  platform::LocalTime time;
  char tail = 0;
  // The year in as many digits as it has, so that a test can show the tool a clock past 9999.
  if (std::sscanf(text.c_str(), "%6d-%2d-%2dT%2d:%2d:%2d%c", &time.year, &time.month, &time.day,
                  &time.hour, &time.minute, &time.second, &tail) != 6) {
    return std::nullopt;
  }
  if (time.month < 1 || time.month > 12 || time.day < 1 || time.day > 31 || time.hour > 23 ||
      time.minute > 59 || time.second > 59 || time.hour < 0 || time.minute < 0 || time.second < 0) {
    return std::nullopt;
  }
  return time;
}

}  // namespace rankwell::testing
