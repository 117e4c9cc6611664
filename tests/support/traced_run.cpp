#include "support/traced_run.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <stdexcept>

namespace rankwell::testing {

std::string StraceUnavailable() {
  if (::access(kStrace, X_OK) != 0) return "strace is not installed (apt-get install strace)";
  TempDir dir;
  RunOptions options;
  options.program = kStrace;
  options.now.reset();
  const RunResult probe = RunRankwell(
      dir.path(), {"-qq", "-o", "/dev/null", "-e", "inject=getpid:error=EIO", "/bin/true"},
      options);
  if (probe.exit_status != 0) return "strace cannot trace here: " + probe.error_output;
  return "";
}

RunResult RunAt(const std::string& directory, const platform::LocalTime& now,
                const std::vector<std::string>& arguments,
                const std::vector<std::string>& strace_options) {
  RunOptions options = At(now);
  if (strace_options.empty()) return RunRankwell(directory, arguments, options);
  std::vector<std::string> command = strace_options;
  // LeakSanitizer cannot work under a tracer; the runs that are not traced still look for leaks.
  const char* const sanitizer_options = std::getenv("ASAN_OPTIONS");
  command.push_back("-E");
  command.push_back(std::string("ASAN_OPTIONS=") +
                    (sanitizer_options != nullptr ? std::string(sanitizer_options) + ":" : "") +
                    "detect_leaks=0");
  // strace follows the run's one thread, and its when= counts that thread's calls: every file
  // call must then be made there, in one order.
  command.push_back("-E");
  command.push_back("RANKWELL_TEST_ONE_THREAD=1");
  command.push_back("--");
  command.push_back(FixedClockBinary());
  command.insert(command.end(), arguments.begin(), arguments.end());
  options.program = kStrace;
  return RunRankwell(directory, command, options);
}

std::vector<TracedCall> GameFileCalls(const std::string& log, const std::string& directory) {
  std::vector<TracedCall> calls;
  std::map<std::string, unsigned> seen;
  const std::string cwd = "AT_FDCWD<" + directory + ">, \"";
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(start, end - start);
    start = end + 1;
    const std::size_t paren = line.find('(');
    // Signals ("--- SIGCHLD") and the end ("+++ exited") are no calls.
    if (paren == std::string::npos || paren == 0 || line[0] == '-' || line[0] == '+') continue;
    const std::string name = line.substr(0, paren);
    const unsigned ordinal = ++seen[name];
    const std::size_t relative = line.find(cwd);
    bool ours = relative != std::string::npos && line.size() > relative + cwd.size() &&
                line[relative + cwd.size()] != '/';
    // A descriptor is shown as its number followed by its path in angle brackets.
    for (const std::string& mark : {"<" + directory + ">", "<" + directory + "/"}) {
      for (std::size_t at = line.find(mark); at != std::string::npos && !ours;
           at = line.find(mark, at + 1)) {
        ours = at > 0 && line[at - 1] >= '0' && line[at - 1] <= '9';
      }
    }
    if (ours) calls.push_back({name, ordinal, line});
  }
  return calls;
}

std::string ResolvedPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) throw std::runtime_error("realpath " + path);
  return resolved;
}

}  // namespace rankwell::testing
