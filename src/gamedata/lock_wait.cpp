#include "gamedata/lock_wait.h"

#include <cstdio>
#include <utility>

namespace rankwell::gamedata {

LockWait::LockWait(const platform::Platform& platform, std::string way_on)
    : console_(platform.console),
      breaks_(platform.breaks),
      clock_(platform.clock),
      way_on_(std::move(way_on)) {}

bool LockWait::PauseUnlessBreak(std::chrono::milliseconds pause, const std::string& held) {
  if (!since_) since_ = clock_.Now();
  held_ = held;
  if (breaks_.PauseUnlessBreak(pause)) return true;
  slept_ += pause;
  if (!told_ && slept_ >= kLockWaitTold) {
    told_ = true;
    console_.WriteError("rankwell: waiting on " + WhatAndSince() + "; " + way_on_ + ".\n");
  }
  return false;
}

OperatorBreak LockWait::BreakOff() const {
  return OperatorBreak(since_ ? WhatAndSince() : std::string());
}

std::string LockWait::WhatAndSince() const {
  char when[64] = "";
  if (since_) {
    std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d", since_->year, since_->month,
                  since_->day, since_->hour, since_->minute, since_->second);
  }
  return held_ + " since " + when;
}

}  // namespace rankwell::gamedata
