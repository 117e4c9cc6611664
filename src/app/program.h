// The program from its command line to its exit status, with the break watch and the clock that
// its entry point chose.
#pragma once

#include "platform/break_watch.h"
#include "platform/clock.h"

namespace rankwell::app {

// Answers a request for help or the version, or runs the tool in the current directory on the
// machine's own file system and console.
int ProgramMain(int argc, char** argv, platform::BreakWatch& breaks, platform::Clock& clock);

}  // namespace rankwell::app
