// The console on POSIX systems: standard output and standard error.
#pragma once

#include <string_view>

#include "platform/console.h"

namespace rankwell::platform {

// Writes to standard output and standard error. The screen is cleared only when standard output
// is a terminal.
// Construct it before any file is opened: it makes sure standard input, output and error are
// open, so that no game file can take their numbers.
class PosixConsole final : public Console {
 public:
  PosixConsole();
  void Clear() override;
  void Write(std::string_view text) override;
  void WriteError(std::string_view text) override;
  bool ErrorIsTerminal() override;

 private:
  bool is_terminal_ = false;
  bool error_is_terminal_ = false;
};

}  // namespace rankwell::platform
