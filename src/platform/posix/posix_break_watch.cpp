// The break watch on POSIX systems: signals.
#include <signal.h>

#include <cerrno>
#include <ctime>
#include <vector>

#include "platform/native_break_watch.h"

namespace rankwell::platform {
namespace {

volatile sig_atomic_t break_requested = 0;

// Every signal whose default action ends the process and that another process (a scheduler, an
// operator's kill, a timer the run never set) may send. Left at their defaults, they would end
// the run wherever it stands, with the data lock or the working file still in place. Signals
// that report a fault of the process itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS,
// SIGABRT) are not among them: a run that goes on after one of those has nothing left to trust.
std::vector<int> StopSignals() {
  std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT,   SIGUSR1, SIGUSR2, SIGALRM,
                              SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO};
#ifdef SIGSTKFLT
  signals.push_back(SIGSTKFLT);
#endif
#ifdef SIGPWR
  signals.push_back(SIGPWR);
#endif
#ifdef SIGRTMIN
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) signals.push_back(number);
#endif
  return signals;
}

extern "C" void NoteBreak(int /*signal_number*/) {
  break_requested = 1;
}

}  // namespace

NativeBreakWatch::NativeBreakWatch() {
  struct sigaction action {};
  action.sa_handler = NoteBreak;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal_number : StopSignals()) ::sigaction(signal_number, &action, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
  ::sigaction(SIGPIPE, &ignore, nullptr);
}

void FailWritesBeyondTheFileSizeLimit() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}

bool NativeBreakWatch::Requested() {
  return break_requested != 0;
}

bool NativeBreakWatch::PauseUnlessBreak(std::chrono::milliseconds pause) {
  if (Requested()) return true;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(pause);
  timespec remaining{};
  remaining.tv_sec = static_cast<time_t>(seconds.count());
  remaining.tv_nsec = static_cast<long>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(pause - seconds).count());
  // A signal cuts the sleep short with EINTR; the handler has set the flag by then.
  while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR && !Requested()) {
  }
  return Requested();
}

}  // namespace rankwell::platform
