// Test support: the built tool run so that a test can watch its console while it runs, and act at a
// known point of the run (free a lock, send a signal) instead of after a guessed delay.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "support/game_dir.h"

namespace rankwell::testing {

enum class ConsoleKind {
  kPipe,      // standard output is a pipe, as under a scheduled job
  kTerminal,  // standard output is a pseudo-terminal in raw mode, so bytes arrive unchanged
};

class LiveRun {
 public:
  LiveRun(const std::string& directory, const std::vector<std::string>& arguments,
          const RunOptions& options = {}, ConsoleKind console = ConsoleKind::kPipe);
  ~LiveRun();  // kills and reaps a tool that is still running
  LiveRun(const LiveRun&) = delete;
  LiveRun& operator=(const LiveRun&) = delete;

  pid_t pid() const { return pid_; }
  void Signal(int signal_number) const;
  // True once the process has ended (it is not reaped).
  bool HasExited() const;

  // Reads the console until `text` has appeared in it, the tool's output ends or `deadline`
  // passes. Tells whether the text appeared.
  bool WaitForOutput(std::string_view text, std::chrono::milliseconds deadline);
  // Everything read from standard output so far.
  const std::string& output() const { return output_; }

  // Reads the rest of both outputs and reaps the process.
  RunResult Wait();

 private:
  // Reads what is available within `timeout`; false once neither output can deliver any more.
  bool Pump(std::chrono::milliseconds timeout);

  pid_t pid_ = -1;
  int output_fd_ = -1;
  int error_fd_ = -1;
  bool waited_ = false;
  std::string output_;
  std::string error_output_;
};

}  // namespace rankwell::testing
