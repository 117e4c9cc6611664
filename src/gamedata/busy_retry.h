// A file that another program holds open, waited for: the game on another machine keeps the list
// or the category file open for a moment, and a share refuses to replace it meanwhile.
#pragma once

#include <chrono>
#include <string>

#include "gamedata/run_error.h"
#include "platform/break_watch.h"
#include "platform/file_system.h"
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

// Removes `name`, waiting while it is refused as busy. A share's client through FUSE (smbnetfs)
// lets go of a file on the server a moment after its last close has returned, and the server
// refuses to remove a file that is still open: the removal of a file just closed, by this run or
// by one killed a moment ago, is refused until then.
inline platform::Status RemoveWhileBusy(platform::FileSystem& files, platform::BreakWatch& breaks,
                                        const std::string& name) {
  return RetryWhileBusy(breaks, [&] { return files.Remove(name); });
}

// RemoveWhileBusy for the way out of a failure, where nothing more may be thrown: a break ends
// the wait with one more try, and no wait is made without `breaks`.
inline platform::Status RemoveOnTheWayOut(platform::FileSystem& files, platform::BreakWatch* breaks,
                                          const std::string& name) {
  if (breaks == nullptr) return files.Remove(name);
  try {
    return RemoveWhileBusy(files, *breaks, name);
  } catch (const OperatorBreak&) {
    return files.Remove(name);
  }
}

}  // namespace rankwell::gamedata
