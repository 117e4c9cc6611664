#include "gamedata/run_lock.h"

#include "gamedata/lock_wait.h"
#include "gamedata/run_error.h"

namespace rankwell::gamedata {
namespace {

using platform::ErrorKind;
using platform::Status;

}  // namespace

RunLock::RunLock(const platform::Platform& platform) : files_(platform.files) {
  static const std::string kOtherRun = "another run of rankwell in this directory";
  LockWait wait(platform, "this run goes on once that one ends");
  for (;;) {
    const Status locked = files_.TryLockDirectory();
    if (locked.ok()) return;
    if (locked.kind() != ErrorKind::kWouldBlock) {
      files_.UnlockDirectory();
      StopOnFailure(locked, FileOperation::kTryLock, GameFileId::kDirectory);
    }
    waited_ = true;
    if (wait.PauseUnlessBreak(kRunLockPollInterval, kOtherRun)) {
      files_.UnlockDirectory();
      throw wait.BreakOff();
    }
  }
}

RunLock::~RunLock() {
  files_.UnlockDirectory();
}

}  // namespace rankwell::gamedata
