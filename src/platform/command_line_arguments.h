// The program's command line, as the system the programs are built for hands it over.
#pragma once

#include <string>
#include <vector>

namespace rankwell::platform {

// The program's arguments after its name, in UTF-8 where the system has them in another form.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

}  // namespace rankwell::platform
