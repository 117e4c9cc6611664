// The services of the system the programs are built for, made without naming which system it is,
// so that the entry points stay the same everywhere and see none of its headers.
#pragma once

#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/process.h"

namespace rankwell::platform {

// The file system of the directory `base`, opened once (see PosixFileSystem and
// WindowsFileSystem for what each system does with it).
std::unique_ptr<FileSystem> OpenNativeFileSystem(const std::string& base = ".");
std::unique_ptr<Process> MakeNativeProcess();
// Make it before any file is opened: on POSIX systems it makes sure that standard input, output
// and error are open, so that no game file can take their numbers.
std::unique_ptr<Console> MakeNativeConsole();
std::unique_ptr<Clock> MakeNativeClock();

}  // namespace rankwell::platform
