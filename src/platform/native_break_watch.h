// The break watch of the system the programs are built for.
#pragma once

#include <chrono>

#include "platform/break_watch.h"

namespace rankwell::platform {

// Turns every request from outside to end the process into a request that the run honours at its
// next safe point. On POSIX systems that is every signal whose default would end the process from
// outside (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, the real-time signals and the
// like), and SIGXFSZ and SIGPIPE no longer kill the process mid-write: the failing call reports
// EFBIG or EPIPE like any other error. On Windows it is Ctrl-C, Ctrl-Break and the closing of the
// console window (or the end of the session). Install once per process, before anything else.
class NativeBreakWatch final : public BreakWatch {
 public:
  NativeBreakWatch();
  bool Requested() override;
  bool PauseUnlessBreak(std::chrono::milliseconds pause) override;
};

// For a program that keeps the system's own handling of breaks: a write beyond the process's
// file-size limit fails like a write to a full disk (EFBIG, kNoSpace) instead of ending the
// process with SIGXFSZ halfway through a file. Nothing on Windows, which has no such limit.
void FailWritesBeyondTheFileSizeLimit();

}  // namespace rankwell::platform
