// The game's data lock: while a file named Main.tmp (any letter case, any size) exists, the game's
// category file is in use. Shared by the game and every run of this tool in the same directory.
#pragma once

#include <chrono>
#include <string>

#include "gamedata/run_error.h"
#include "platform/platform.h"

namespace rankwell::gamedata {

// How long the wait sleeps between two looks at the lock.
inline constexpr std::chrono::milliseconds kLockPollInterval{20};

// What a run stops with at an entry of the lock's name that is not a regular file: nobody's lock,
// so never waited for, and never removed.
RunError LockNotAFileError();

// Holds the lock from construction to Release(). Leaving the scope any other way (a run-time
// error, an operator's break) releases it too, so no run of this tool leaves a lock behind.
class DataLock {
 public:
  // Waits as long as another program holds the lock (no time limit, and said on standard error
  // once it has lasted kLockWaitTold; a break ends the wait), then takes it. An entry of the
  // lock's name that is not a regular file is LockNotAFileError.
  explicit DataLock(const platform::Platform& platform);
  DataLock(const DataLock&) = delete;
  DataLock& operator=(const DataLock&) = delete;
  ~DataLock();

  // Removes the lock file; error 2 when somebody else has removed it meanwhile.
  void Release();

 private:
  // One look and, when the lock is free, one attempt to take it: true when it is ours, else
  // `held` is the name of the entry that holds it.
  bool TryToTake(std::string& held);

  platform::FileSystem& files_;
  platform::BreakWatch& breaks_;
  bool held_ = false;
};

}  // namespace rankwell::gamedata
