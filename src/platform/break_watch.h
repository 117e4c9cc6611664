// The operator's break (Ctrl-C, or a termination request from a scheduler). It never ends the
// process by itself: the run asks at its safe points and stops there.
#pragma once

#include <chrono>

namespace rankwell::platform {

class BreakWatch {
 public:
  virtual ~BreakWatch() = default;
  BreakWatch() = default;
  BreakWatch(const BreakWatch&) = delete;
  BreakWatch& operator=(const BreakWatch&) = delete;

  virtual bool Requested() = 0;
  // Sleeps for `pause`, or less when a break arrives meanwhile; tells whether one did.
  virtual bool PauseUnlessBreak(std::chrono::milliseconds pause) = 0;
};

}  // namespace rankwell::platform
