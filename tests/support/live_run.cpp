#include "support/live_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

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
  std::vector<std::string> command;
  if (options.as_nobody) {
    command = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
  command.push_back(options.program.empty() ? RankwellBinary() : options.program);
  command.insert(command.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  argv.reserve(command.size() + 1);
  for (std::string& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    ::dup2(output_pipe[1], STDOUT_FILENO);
    ::dup2(error_pipe[1], STDERR_FILENO);
    const int null_input = ::open("/dev/null", O_RDONLY);
    if (null_input >= 0) ::dup2(null_input, STDIN_FILENO);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) {
      ::signal(signal_number, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (options.file_size_limit) {
      const rlimit limit{*options.file_size_limit, *options.file_size_limit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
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
  siginfo_t info{};
  info.si_pid = 0;
  ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
  return info.si_pid == pid_;
}

bool LiveRun::Pump(std::chrono::milliseconds timeout) {
  pollfd fds[2] = {{output_fd_, POLLIN, 0}, {error_fd_, POLLIN, 0}};
  std::string* sinks[2] = {&output_, &error_output_};
  int* owners[2] = {&output_fd_, &error_fd_};
  if (output_fd_ < 0 && error_fd_ < 0) return false;
  if (::poll(fds, 2, static_cast<int>(timeout.count())) < 0) return errno == EINTR;
  for (int i = 0; i < 2; ++i) {
    if (fds[i].fd < 0 || fds[i].revents == 0) continue;
    char buffer[4096];
    const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
    if (got > 0) {
      sinks[i]->append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      // End of a pipe, or EIO from a terminal whose last user has gone: all has been read.
      ::close(fds[i].fd);
      *owners[i] = -1;
    }
  }
  return output_fd_ >= 0 || error_fd_ >= 0;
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
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  waited_ = true;
  if (WIFEXITED(status)) {
    result.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  result.output = output_;
  result.error_output = error_output_;
  return result;
}

}  // namespace rankwell::testing
