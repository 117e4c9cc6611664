// The services of native_platform.h on Windows.
#include "platform/native_platform.h"
#include "platform/windows/windows_clock.h"
#include "platform/windows/windows_console.h"
#include "platform/windows/windows_file_system.h"
#include "platform/windows/windows_process.h"

namespace rankwell::platform {

std::unique_ptr<FileSystem> OpenNativeFileSystem(const std::string& base) {
  return std::make_unique<WindowsFileSystem>(base);
}

std::unique_ptr<Process> MakeNativeProcess() {
  return std::make_unique<WindowsProcess>();
}

std::unique_ptr<Console> MakeNativeConsole() {
  return std::make_unique<WindowsConsole>();
}

std::unique_ptr<Clock> MakeNativeClock() {
  return std::make_unique<WindowsClock>();
}

}  // namespace rankwell::platform
