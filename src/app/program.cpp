#include "app/program.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/run.h"
#include "app/usage.h"
#include "platform/command_line_arguments.h"
#include "platform/native_platform.h"

namespace rankwell::app {

int RunOnNativePlatform(int argc, char** argv, platform::BreakWatch& breaks, platform::Clock& clock,
                        const FileSystemAround& around_files) {
  const std::vector<std::string> arguments = platform::CommandLineArguments(argc, argv);
  // Answered before anything of the run is set up: asking for help must never take a lock, open a
  // game file or move a window on.
  if (const std::optional<std::string> answer = AnswerToInformationRequest(arguments)) {
    platform::MakeNativeConsole()->Write(*answer);
    return 0;
  }
  // The console first: it makes sure that no game file can take the number of a standard stream.
  const std::unique_ptr<platform::Console> console = platform::MakeNativeConsole();
  const std::unique_ptr<platform::FileSystem> native = platform::OpenNativeFileSystem();
  const std::unique_ptr<platform::FileSystem> around =
      around_files ? around_files(*native) : nullptr;
  platform::FileSystem& files = around ? *around : *native;
  const std::unique_ptr<platform::Process> process = platform::MakeNativeProcess();
  return RunAndReport({files, *process, *console, breaks, clock}, arguments);
}

}  // namespace rankwell::app
