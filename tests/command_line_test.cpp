// The one reading of the command line: which arguments ask about the tool rather than for a run,
// and what a run does with the day. (first_argument_test runs the whole tool for each mode.)
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rankwell::app {
namespace {

struct Case {
  std::vector<std::string> arguments;
  Request request;
  RunMode mode;
};

TEST(CommandLine, TellsRequestsFromRunsAndReadsTheRunsMode) {
  const Case cases[] = {
      {{}, Request::kRun, RunMode::kPlain},
      {{"--help"}, Request::kUsage, RunMode::kPlain},
      {{"-h"}, Request::kUsage, RunMode::kPlain},
      {{"-?"}, Request::kUsage, RunMode::kPlain},
      {{"/?"}, Request::kUsage, RunMode::kPlain},
      {{"--version"}, Request::kVersion, RunMode::kPlain},
      // A request is the first argument exactly as it stands; what follows does not matter.
      {{"--help", "AGAIN"}, Request::kUsage, RunMode::kPlain},
      {{"--version", "x"}, Request::kVersion, RunMode::kPlain},
      // Any other spelling is a run.
      {{"--HELP"}, Request::kRun, RunMode::kPlain},
      {{" --help"}, Request::kRun, RunMode::kPlain},
      {{"", "--help"}, Request::kRun, RunMode::kPlain},
      {{"x", "--version"}, Request::kRun, RunMode::kPlain},
      {{"AGAIN", "--help"}, Request::kRun, RunMode::kAgain},
      // The mode is the first word of the arguments joined by spaces, in any letter case.
      {{"force"}, Request::kRun, RunMode::kForce},
      {{"", "FoRcE", "AGAIN"}, Request::kRun, RunMode::kForce},
      {{"\tagain\n"}, Request::kRun, RunMode::kAgain},
      {{"FORCEFUL"}, Request::kRun, RunMode::kPlain},
      {{"x", "FORCE"}, Request::kRun, RunMode::kPlain},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& argument : c.arguments) shown += "[" + argument + "]";
    const CommandLine parsed = ParseCommandLine(c.arguments);
    EXPECT_EQ(parsed.request, c.request) << shown;
    EXPECT_EQ(parsed.mode, c.mode) << shown;
    EXPECT_EQ(RunModeOf(c.arguments), c.mode) << shown;
  }
}

}  // namespace
}  // namespace rankwell::app
