// What the command line asks a run to do with the day.
#pragma once

#include <string>
#include <vector>

namespace rankwell::app {

enum class RunMode {
  kPlain,  // the day's roll, unless it is done
  kAgain,  // the list built again; no window moves
  kForce,  // a roll even when today's is done: a missed day caught up by hand
};

// AGAIN or FORCE as the first argument, in any letter case; anything else is a plain run. The
// first argument is the first run of characters above the space in the command line, taken as
// the arguments joined by single spaces. (The words that ask for help or the version are
// answered before a run begins.)
RunMode RunModeOf(const std::vector<std::string>& arguments);

}  // namespace rankwell::app
