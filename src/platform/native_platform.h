// The platform the programs are built for, under names that do not say which one it is, so that
// the entry points stay the same everywhere.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/break_watch.h"

#ifdef _WIN32
#include "platform/windows_clock.h"
#include "platform/windows_console.h"
#include "platform/windows_file_system.h"
#include "platform/windows_process.h"
#else
#include "platform/posix_clock.h"
#include "platform/posix_console.h"
#include "platform/posix_file_system.h"
#include "platform/posix_process.h"
#endif

namespace rankwell::platform {

#ifdef _WIN32
using NativeFileSystem = WindowsFileSystem;
using NativeProcess = WindowsProcess;
using NativeConsole = WindowsConsole;
using NativeClock = WindowsClock;
#else
using NativeFileSystem = PosixFileSystem;
using NativeProcess = PosixProcess;
using NativeConsole = PosixConsole;
using NativeClock = PosixClock;
#endif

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

// The program's arguments after its name, in UTF-8 where the system has them in another form.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// While it lives, text written to standard output is taken as UTF-8, also by a console whose
// code page is another; the console gets its own back afterwards. On Windows every line that
// std::cout and std::cerr write then ends in CR LF, once, also a line that ends so already.
class Utf8Output {
 public:
  Utf8Output();
  ~Utf8Output();
  Utf8Output(const Utf8Output&) = delete;
  Utf8Output& operator=(const Utf8Output&) = delete;

 private:
  struct Lines;
  std::unique_ptr<Lines> lines_;                      // only Windows changes the line ends
  [[maybe_unused]] unsigned previous_code_page_ = 0;  // only Windows has code pages
};

}  // namespace rankwell::platform
