/*
 * Pumps a run in slices of at most 50 ms until its output holds the wanted text, ends, or time
 * runs out.
 */
#include "support/live_run.h"

#include <algorithm>

namespace rankwell::testing {

bool LiveRun::WaitForOutput(std::string_view text, std::chrono::milliseconds deadline) {
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + deadline;
  while (output().find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) return false;
    if (!Pump(std::min(left, std::chrono::milliseconds(50))) && output_ended()) break;
  }
  // The break skips the loop's own test, so the output is searched once more.
  return output().find(text) != std::string::npos;
}

}  // namespace rankwell::testing
