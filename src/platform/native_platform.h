// The platform the programs are built for, under names that do not say which one it is, so that
// the entry points stay the same everywhere.
#pragma once

#include <string>
#include <vector>

#ifdef _WIN32
#include "platform/windows_platform.h"
#else
#include "platform/posix_platform.h"
#endif

namespace rankwell::platform {

#ifdef _WIN32
using NativeFileSystem = WindowsFileSystem;
using NativeConsole = WindowsConsole;
using NativeBreakWatch = WindowsBreakWatch;
#else
using NativeFileSystem = PosixFileSystem;
using NativeConsole = PosixConsole;
using NativeBreakWatch = PosixBreakWatch;
#endif

// The program's arguments after its name, in UTF-8 where the system has them in another form.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// While it lives, text written to standard output is taken as UTF-8, also by a console whose
// code page is another; the console gets its own back afterwards.
class Utf8Output {
 public:
  Utf8Output();
  ~Utf8Output();
  Utf8Output(const Utf8Output&) = delete;
  Utf8Output& operator=(const Utf8Output&) = delete;

 private:
  [[maybe_unused]] unsigned previous_code_page_ = 0;  // only Windows has code pages
};

}  // namespace rankwell::platform
