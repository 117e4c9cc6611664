// What the command line asks of the tool: an answer about itself, or a run and what that run does
// with the day. The one reading of the arguments; nothing else looks at them.
#pragma once

#include <string>
#include <vector>

#include "toplist/day_rule.h"

namespace rankwell::app {

enum class Request {
  kRun,
  kUsage,    // --help, -h, -? or /? as the first argument, exactly so
  kVersion,  // --version as the first argument, exactly so
};

// Plain, AGAIN or FORCE: what the run does with the day, which the day rule decides by.
using RunMode = toplist::RunMode;

struct CommandLine {
  Request request = Request::kRun;
  RunMode mode = RunMode::kPlain;  // for a run
  // The first word as it was given: a plain run with one names it, since it may be a mistyped
  // mode or a word of another command that rolls the day all the same.
  std::string word;
};

// A request for help or the version is told by the first argument as it stands. A run's mode is
// AGAIN or FORCE as the first word, in any letter case, and plain for anything else: the first
// word is the first run of characters above the space in the command line, taken as the
// arguments joined by single spaces.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The mode of ParseCommandLine(arguments).
RunMode RunModeOf(const std::vector<std::string>& arguments);

}  // namespace rankwell::app
