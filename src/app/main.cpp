#include <optional>
#include <string>
#include <vector>

#include "app/run.h"
#include "app/usage.h"
#include "platform/native_platform.h"

int main(int argc, char** argv) {
  // First of all: from here on no signal from outside can end the process where it stands.
  rankwell::platform::NativeBreakWatch breaks;
  const std::vector<std::string> arguments = rankwell::platform::CommandLineArguments(argc, argv);
  // Answered before anything of the run is set up: asking for help must never take a lock, open a
  // game file or move a window on.
  if (const std::optional<std::string> answer =
          rankwell::app::AnswerToInformationRequest(arguments)) {
    rankwell::platform::NativeConsole console;
    console.Write(*answer);
    return 0;
  }
  // The console first: it makes sure that no game file can take the number of a standard stream.
  rankwell::platform::NativeConsole console;
  rankwell::platform::NativeFileSystem files;
  return rankwell::app::RankwellMain({files, console, breaks}, arguments);
}
