/*
 * Polls for the directory lock on construction, pausing between tries, and releases it on
 * destruction.
 */
#include "gamedata/run_lock.h"

#include "gamedata/run_error.h"

namespace rankwell::gamedata {
namespace {

using platform::ErrorKind;
using platform::Status;

}  // namespace

RunLock::RunLock(const platform::Platform& platform) : files_(platform.files) {
  for (;;) {
    const Status locked = files_.TryLockDirectory();
    if (locked.ok()) return;
    if (locked.kind() != ErrorKind::kWouldBlock) {
      // A constructor that throws never gets its destructor run, so both throwing paths call
      // UnlockDirectory themselves.
      files_.UnlockDirectory();
      StopOnFailure(locked, FileOperation::kTryLock, GameFileId::kDirectory);
    }
    waited_ = true;
    // The pause doubles as the break check.
    if (platform.breaks.PauseUnlessBreak(kRunLockPollInterval)) {
      files_.UnlockDirectory();
      throw OperatorBreak();
    }
  }
}

RunLock::~RunLock() {
  files_.UnlockDirectory();
}

}  // namespace rankwell::gamedata
