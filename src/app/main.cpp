#include "app/program.h"
#include "platform/native_break_watch.h"
#include "platform/native_platform.h"

int main(int argc, char** argv) {
  // First of all: from here on no signal from outside can end the process where it stands.
  rankwell::platform::NativeBreakWatch breaks;
  const std::unique_ptr<rankwell::platform::Clock> clock = rankwell::platform::MakeNativeClock();
  return rankwell::app::RunOnNativePlatform(argc, argv, breaks, *clock);
}
