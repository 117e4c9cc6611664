// The program's arguments on POSIX systems, which hand them over as they are.
#include "platform/command_line_arguments.h"

namespace rankwell::platform {

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

}  // namespace rankwell::platform
