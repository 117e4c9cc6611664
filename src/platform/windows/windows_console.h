// The console on Windows: standard output and standard error.
#pragma once

#include <string_view>

#include "platform/console.h"

namespace rankwell::platform {

// Writes to standard output and standard error, every line ending in CR LF. The screen is cleared
// only when standard output is a console, never in a log or a pipe.
class WindowsConsole final : public Console {
 public:
  WindowsConsole();
  void Clear() override;
  void Write(std::string_view text) override;
  void WriteError(std::string_view text) override;
  bool ErrorIsTerminal() override;

 private:
  void* output_;  // the standard output handle
  void* error_;   // the standard error handle
  bool is_console_ = false;
  bool error_is_console_ = false;
};

}  // namespace rankwell::platform
