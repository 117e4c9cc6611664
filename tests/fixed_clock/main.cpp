// rankwell-fixed-clock: the tool exactly as it ships, but for its clock, which shows the moment
// that the environment variable RANKWELL_TEST_NOW gives (2026-03-14T00:05:00), so that the
// end-to-end tests of what the day decides never depend on the real date. Built only with the
// tests; the program that ships has no such hook.
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "app/program.h"
#include "platform/native_break_watch.h"
#include "support/fake_clock.h"

int main(int argc, char** argv) {
  rankwell::platform::NativeBreakWatch breaks;
  const char* const now = std::getenv("RANKWELL_TEST_NOW");
  const std::optional<rankwell::platform::LocalTime> moment =
      now == nullptr ? std::nullopt : rankwell::testing::ParseLocalTime(now);
  if (!moment) {
    std::fputs(
        "rankwell-fixed-clock: set RANKWELL_TEST_NOW to a moment such as "
        "2026-03-14T00:05:00\n",
        stderr);
    return 125;
  }
  rankwell::testing::FakeClock clock(*moment);
  return rankwell::app::ProgramMain(argc, argv, breaks, clock);
}
