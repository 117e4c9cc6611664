// The whole run, start to exit status, on whatever platform it is given. Of the three entry
// functions, main (app/main.cpp) and RunOnNativePlatform (app/program.h) wire the machine's own
// platform; RunAndReport, here, catches every failure of the run and reports it; RunSteps, behind
// it, does the run's work.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace rankwell::app {

// Runs the tool in the current game directory with the given command-line arguments (the
// program name left out), turns a failure into its error line, its words and the log's line, and
// gives the exit status: 0 after a complete run or when there is no
// user file, 255 after an operator's break, otherwise the run-time error's number.
int RunAndReport(const platform::Platform& platform, const std::vector<std::string>& arguments);

}  // namespace rankwell::app
