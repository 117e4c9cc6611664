// The program's arguments on Windows, from the wide command line.
#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/command_line_arguments.h"
#include "platform/windows/windows_text.h"

namespace rankwell::platform {

std::vector<std::string> CommandLineArguments(int /*argc*/, char** /*argv*/) {
  // The C runtime's argv is in the ANSI code page, which loses whatever it cannot spell; the
  // wide command line has every character.
  std::vector<std::string> arguments;
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return arguments;
  for (int i = 1; i < count; ++i) {
    std::string utf8;
    if (!Utf8FromWide(wide[i], utf8)) utf8 = "\xEF\xBF\xBD";
    arguments.push_back(std::move(utf8));
  }
  ::LocalFree(wide);
  return arguments;
}

}  // namespace rankwell::platform
