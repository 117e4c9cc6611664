// The services of native_platform.h on POSIX systems.
#include "platform/native_platform.h"
#include "platform/posix/posix_clock.h"
#include "platform/posix/posix_console.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/posix_process.h"

namespace rankwell::platform {

std::unique_ptr<FileSystem> OpenNativeFileSystem(const std::string& base) {
  return std::make_unique<PosixFileSystem>(base);
}

std::unique_ptr<Process> MakeNativeProcess() {
  return std::make_unique<PosixProcess>();
}

std::unique_ptr<Console> MakeNativeConsole() {
  return std::make_unique<PosixConsole>();
}

std::unique_ptr<Clock> MakeNativeClock() {
  return std::make_unique<PosixClock>();
}

}  // namespace rankwell::platform
