// The game's data lock: while a file named Main.tmp (any letter case, any size) exists, the game's
// category file is in use. Shared by the game and every run of this tool in the same directory.
#pragma once

#include <chrono>

#include "platform/platform.h"

namespace rankwell::gamedata {

// How long the wait sleeps between two looks at the lock.
inline constexpr std::chrono::milliseconds kLockPollInterval{20};

// Holds the lock from construction to Release(). Leaving the scope any other way (a run-time
// error, an operator's break) releases it too, so no run of this tool leaves a lock behind.
// This tool's own lock, held for a whole run: each run is one day of the game, so two runs must
// leave what two runs one after the other leave, and a run that scanned the user file while
// another rolled it would list a day that never was. Nothing of it is seen in the directory, and
// the system releases it when the process ends, however it ends.
class RunLock {
 public:
  // Waits as long as another run holds the lock (silently and with no time limit; a break ends
  // the wait with nothing changed), then takes it.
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

class DataLock {
 public:
  // Waits as long as another program holds the lock (no time limit; a break ends the wait), then
  // takes it. An entry of the lock's name that is not a regular file is error 5.
  explicit DataLock(const platform::Platform& platform);
  DataLock(const DataLock&) = delete;
  DataLock& operator=(const DataLock&) = delete;
  ~DataLock();

  // Removes the lock file; error 2 when somebody else has removed it meanwhile.
  void Release();

 private:
  // One look and, when the lock is free, one attempt to take it: true when it is ours.
  bool TryToTake();

  platform::FileSystem& files_;
  bool held_ = false;
};

}  // namespace rankwell::gamedata
