#include <string>
#include <vector>

#include "app/run.h"
#include "platform/posix_platform.h"

int main(int argc, char** argv) {
  rankwell::platform::PosixBreakWatch breaks;
  rankwell::platform::PosixFileSystem files;
  rankwell::platform::PosixConsole console;
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return rankwell::app::RankwellMain({files, console, breaks}, arguments);
}
