#include "support/live_run.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "support/tool_process.h"

namespace rankwell::testing {
namespace {

using Clock = std::chrono::steady_clock;

// A pseudo-terminal whose slave side passes bytes through untouched (no "\n" to "\r\n").
void OpenRawTerminal(int& master, int& slave) {
  master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  const char* slave_name = ::ptsname(master);
  if (slave_name == nullptr) throw std::runtime_error("ptsname");
  slave = ::open(slave_name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) throw std::runtime_error("cannot open the terminal's slave side");
  termios mode{};
  if (::tcgetattr(slave, &mode) != 0) throw std::runtime_error("tcgetattr");
  ::cfmakeraw(&mode);
  if (::tcsetattr(slave, TCSANOW, &mode) != 0) throw std::runtime_error("tcsetattr");
}

}  // namespace

LiveRun::LiveRun(const std::string& directory, const std::vector<std::string>& arguments,
                 const RunOptions& options, ConsoleKind console) {
  int output_pipe[2] = {-1, -1};
  int error_pipe[2] = {-1, -1};
  if (::pipe2(error_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  if (console == ConsoleKind::kTerminal) {
    OpenRawTerminal(output_pipe[0], output_pipe[1]);
  } else if (::pipe2(output_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe");
  }
  pid_ = StartTool(directory, arguments, options, output_pipe[1], error_pipe[1]);
  // Only the child keeps the writing ends, so that their end is the end of its output.
  ::close(output_pipe[1]);
  ::close(error_pipe[1]);
  output_fd_ = output_pipe[0];
  error_fd_ = error_pipe[0];
}

LiveRun::~LiveRun() {
  if (!waited_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    Wait();
  }
}

void LiveRun::Signal(int signal_number) const {
  ::kill(pid_, signal_number);
}

bool LiveRun::HasExited() const {
  return ToolHasExited(pid_);
}

bool LiveRun::Pump(std::chrono::milliseconds timeout) {
  return ReadToolOutputs(output_fd_, error_fd_, output_, error_output_, timeout);
}

bool LiveRun::WaitForOutput(std::string_view text, std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  while (output_.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) return false;
    if (!Pump(std::min(left, std::chrono::milliseconds(50))) && output_fd_ < 0) break;
  }
  return output_.find(text) != std::string::npos;
}

RunResult LiveRun::Wait() {
  while (Pump(std::chrono::milliseconds(-1))) {
  }
  RunResult result;
  ReapTool(pid_, result);
  waited_ = true;
  result.output = output_;
  result.error_output = error_output_;
  return result;
}

}  // namespace rankwell::testing
