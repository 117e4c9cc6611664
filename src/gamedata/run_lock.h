// This tool's own lock on the game directory, which keeps two runs from overlapping.
#pragma once

#include <chrono>

#include "platform/platform.h"

namespace rankwell::gamedata {

// How long the wait sleeps between two looks at the lock.
inline constexpr std::chrono::milliseconds kRunLockPollInterval{20};

// This tool's own lock, held for a whole run: each run is one day of the game, so two runs must
// leave what two runs one after the other leave, and a run that scanned the user file while
// another rolled it would list a day that never was. Nothing of it is seen in the directory, and
// the system releases it when the process ends, however it ends.
class RunLock {
 public:
  // Waits as long as another run holds the lock (with no time limit, and said on standard error
  // once it has lasted kLockWaitTold; a break ends the wait with nothing changed), then takes it.
  explicit RunLock(const platform::Platform& platform);
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;
  ~RunLock();

  // Whether another run held the lock when this one came: a run that waited may find a roll
  // made meanwhile by a run started after it.
  bool waited() const { return waited_; }

 private:
  platform::FileSystem& files_;
  bool waited_ = false;
};

}  // namespace rankwell::gamedata
