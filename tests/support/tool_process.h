// Test support shared by the runners of the built tool (RunningTool, LiveRun): starting it as a
// test asks, reading what it writes and reaping it, so that every runner starts the tool the same
// way.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/game_dir.h"

namespace rankwell::testing {

// Forks and runs the tool (or options.program) in `directory`, with `output_fd` as its standard
// output, `error_fd` as its standard error and /dev/null as its input, under the user, file-size
// limit and umask of `options` and with every signal at its default and unblocked. The caller's
// descriptors should be close-on-exec, so that the tool holds only the copies made for it; the
// caller closes its writing ends once this returns.
pid_t StartTool(const std::string& directory, const std::vector<std::string>& arguments,
                const RunOptions& options, int output_fd, int error_fd);

// Waits up to `timeout` (negative: without limit) for either output and appends what one read of
// each delivers. A descriptor whose output has ended (end of a pipe, or EIO from a terminal whose
// last user has gone) is closed and set to -1. False once both have ended or polling fails.
bool ReadToolOutputs(int& output_fd, int& error_fd, std::string& output, std::string& error_output,
                     std::chrono::milliseconds timeout);

// True once the process has ended; it is not reaped.
bool ToolHasExited(pid_t pid);

// Reaps the process and puts how it ended into `result`.
void ReapTool(pid_t pid, RunResult& result);

}  // namespace rankwell::testing
