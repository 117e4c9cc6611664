// Test support: the test-only build of the tool whose clock the environment sets, run as it is or
// under strace, whose fault injection fails or kills the tool at one chosen system call: the
// program under test is the one that ships but for its clock, with no hook of its own.
#pragma once

#include <string>
#include <vector>

#include "platform/clock.h"
#include "support/game_dir.h"

namespace rankwell::testing {

inline const char* const kStrace = "/usr/bin/strace";

// Why strace cannot trace or inject faults here (not installed, or tracing not allowed); empty
// when it can.
std::string StraceUnavailable();

// Runs the fixed-clock program in `directory` at the moment `now`, under strace with
// `strace_options` when there are any (strace's exit status and death are the tool's); a traced
// run makes every file call on its one thread (RANKWELL_TEST_ONE_THREAD).
RunResult RunAt(const std::string& directory, const platform::LocalTime& now,
                const std::vector<std::string>& arguments,
                const std::vector<std::string>& strace_options = {});

// One system call of a traced run.
struct TracedCall {
  std::string name;      // "pwrite64"
  unsigned ordinal = 0;  // 1 for the first call of that name in the run, as strace's when= counts
  std::string line;      // as strace showed it
};

// The calls of a run traced with `strace -y` (the log in `log`) that name the game directory or
// an entry of it: on a descriptor of it, or on a path relative to the working directory, which
// is the game directory (`directory`, with its links resolved). The loader's and the console's
// calls are left out.
std::vector<TracedCall> GameFileCalls(const std::string& log, const std::string& directory);

// `path` with every link resolved.
std::string ResolvedPath(const std::string& path);

}  // namespace rankwell::testing
