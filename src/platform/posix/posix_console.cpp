#include "platform/posix/posix_console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace rankwell::platform {
namespace {

// A process started with standard input, output or error closed would hand that number to the
// next file it opens, and console text would then be written into the game's files. Each closed
// one is given /dev/null first.
void OpenClosedStandardStreams() {
  for (int expected = STDIN_FILENO; expected <= STDERR_FILENO; ++expected) {
    if (::fcntl(expected, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != expected) ::close(opened);  // a lower one was free after all
  }
}

// A console that cannot take the text drops it: see Console::Write.
void WriteAll(int descriptor, std::string_view text) {
  while (!text.empty()) {
    const ssize_t put = ::write(descriptor, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(put));
  }
}

}  // namespace

PosixConsole::PosixConsole() {
  OpenClosedStandardStreams();
  is_terminal_ = ::isatty(STDOUT_FILENO) == 1;
  error_is_terminal_ = ::isatty(STDERR_FILENO) == 1;
}

void PosixConsole::Clear() {
  if (is_terminal_) Write("\x1b[H\x1b[2J");
}

void PosixConsole::Write(std::string_view text) {
  WriteAll(STDOUT_FILENO, text);
}

void PosixConsole::WriteError(std::string_view text) {
  WriteAll(STDERR_FILENO, text);
}

bool PosixConsole::ErrorIsTerminal() {
  return error_is_terminal_;
}

}  // namespace rankwell::platform
