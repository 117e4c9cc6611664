// The operator's console: progress lines, and the run-time error line on standard output; words
// for the operator on standard error.
#pragma once

#include <string_view>

namespace rankwell::platform {

class Console {
 public:
  virtual ~Console() = default;
  Console() = default;
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Clears the screen where there is one; writes nothing when the output is a log or a pipe.
  virtual void Clear() = 0;
  // Writes text at the cursor. A console that cannot be written (a closed log, a full disk) does
  // not stop the run: the progress lines are for the operator, the data files are what matter.
  virtual void Write(std::string_view text) = 0;
  // Writes to standard error, for words meant for the operator or a log rather than for the
  // progress lines on the screen; as Write, it never stops the run.
  virtual void WriteError(std::string_view text) = 0;
  // Whether standard error goes to a terminal (and so to somebody watching) rather than a log.
  virtual bool ErrorIsTerminal() = 0;
};

}  // namespace rankwell::platform
