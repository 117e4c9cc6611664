// Test support: the built tool run so that a test can watch its console while it runs, and act at a
// known point of the run (free a lock, send a signal) instead of after a guessed delay.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "support/game_dir.h"

namespace rankwell::testing {

// The built tool, run so that the test can read its console as it comes.
class LiveRun final : public RunningTool {
 public:
  using RunningTool::RunningTool;

  // Reads the console until `text` has appeared in it, the tool's output ends or `deadline`
  // passes. Tells whether the text appeared.
  bool WaitForOutput(std::string_view text, std::chrono::milliseconds deadline);
  // Everything read from standard output so far.
  const std::string& output() const { return output_so_far(); }
};

}  // namespace rankwell::testing
