// The whole run, start to exit status, on whatever platform it is given.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace rankwell::app {

// Runs the tool in the current game directory with the given command-line arguments (the
// program name left out) and gives the exit status: 0 after a complete run or when there is no
// user file, 255 after an operator's break, otherwise the run-time error's number.
int RankwellMain(const platform::Platform& platform, const std::vector<std::string>& arguments);

}  // namespace rankwell::app
