/*
 * Runs a program as a child process and follows it to its end. StartTool forks and execs it,
 * repeated calls of ReadToolOutputs drain its two outputs, and ReapTool collects its exit status
 * or signal. The caller holds all the state between calls: the pid and the two descriptors.
 * ToolHasExited may be asked at any point before ReapTool, after which the pid no longer names
 * this child.
 */
#include "support/tool_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace rankwell::testing {

pid_t StartTool(const std::string& directory, const std::vector<std::string>& arguments,
                const RunOptions& options, int output_fd, int error_fd) {
  std::vector<std::string> command;
  if (options.as_nobody) {
    command = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
  command.push_back(options.program.empty() ? RankwellBinary() : options.program);
  command.insert(command.end(), arguments.begin(), arguments.end());
  // Built before the fork, since a child forked from a threaded process should not allocate. The
  // pointers lead into `command`, which must not change from here on.
  std::vector<char*> argv;
  argv.reserve(command.size() + 1);
  for (std::string& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    ::dup2(output_fd, STDOUT_FILENO);
    ::dup2(error_fd, STDERR_FILENO);
    const int null_input = ::open("/dev/null", O_RDONLY);
    if (null_input >= 0) ::dup2(null_input, STDIN_FILENO);
    // Start from the default signal dispositions, whatever the test runner set.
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
    if (options.umask) ::umask(*options.umask);
    // A failed start reaches the caller only as an exit status: 126 for the directory, 127 for the
    // exec.
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

bool ReadToolOutputs(int& output_fd, int& error_fd, std::string& output, std::string& error_output,
                     std::chrono::milliseconds timeout) {
  if (output_fd < 0 && error_fd < 0) return false;
  // Both together, so that neither pipe can fill up and stall the child.
  pollfd fds[2] = {{output_fd, POLLIN, 0}, {error_fd, POLLIN, 0}};
  std::string* sinks[2] = {&output, &error_output};
  int* owners[2] = {&output_fd, &error_fd};
  if (::poll(fds, 2, static_cast<int>(timeout.count())) < 0) return errno == EINTR;
  for (int i = 0; i < 2; ++i) {
    // poll skips a descriptor of -1, so an ended output stays quiet while the other goes on. A
    // hang-up without data still goes to read, whose 0 leads to the close.
    if (fds[i].fd < 0 || fds[i].revents == 0) continue;
    char buffer[4096];
    const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
    if (got > 0) {
      sinks[i]->append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      ::close(fds[i].fd);
      *owners[i] = -1;
    }
  }
  return output_fd >= 0 || error_fd >= 0;
}

bool ToolHasExited(pid_t pid) {
  // With WNOHANG a running child leaves si_pid at 0, hence the zeroed start; WNOWAIT keeps an
  // ended child for ReapTool.
  siginfo_t info{};
  info.si_pid = 0;
  ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
  return info.si_pid == pid;
}

void ReapTool(pid_t pid, RunResult& result) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    result.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
}

}  // namespace rankwell::testing
