// The program from its command line to its exit status, with the break watch and the clock that
// its entry point chose.
#pragma once

#include <functional>
#include <memory>

#include "platform/break_watch.h"
#include "platform/clock.h"
#include "platform/file_system.h"

namespace rankwell::app {

// Answers a request for help or the version, or wires the machine's own file system, process and
// console and runs the tool on them in the current directory (RunAndReport).
// `around_files`, when given, gives the file system the run uses, put around the machine's own
// (for the tests' own program only).
using FileSystemAround =
    std::function<std::unique_ptr<platform::FileSystem>(platform::FileSystem& native)>;
int RunOnNativePlatform(int argc, char** argv, platform::BreakWatch& breaks, platform::Clock& clock,
                        const FileSystemAround& around_files = {});

}  // namespace rankwell::app
