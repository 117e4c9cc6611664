// A file that another program holds open, waited for: the game on another machine keeps the list
// or the category file open for a moment, and a share refuses to replace it meanwhile.
#pragma once

#include <chrono>

#include "gamedata/run_error.h"
#include "platform/break_watch.h"
#include "platform/status.h"

namespace rankwell::gamedata {

// The pause between two tries, and how many pauses at most: ten seconds in all, as the Windows
// build waits out a sharing violation (WindowsFileSystem::kSharingRetryTime).
inline constexpr std::chrono::milliseconds kBusyRetryPause{100};
inline constexpr int kBusyRetryPauses = 100;

// Makes `attempt` until it does not fail as busy, or until the pauses are used up, and gives its
// last status. A break during a pause ends the wait with OperatorBreak.
template <typename Attempt>
platform::Status RetryWhileBusy(platform::BreakWatch& breaks, Attempt attempt) {
  for (int pauses = 0;; ++pauses) {
    platform::Status status = attempt();
    if (status.kind() != platform::ErrorKind::kBusy || pauses == kBusyRetryPauses) return status;
    if (breaks.PauseUnlessBreak(kBusyRetryPause)) throw OperatorBreak();
  }
}

}  // namespace rankwell::gamedata
