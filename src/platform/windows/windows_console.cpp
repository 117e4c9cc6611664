#include "platform/windows/windows_console.h"

#include <windows.h>

#include <algorithm>
#include <string>

namespace rankwell::platform {
namespace {

bool IsConsoleHandle(void* handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         ::GetConsoleMode(static_cast<HANDLE>(handle), &mode) != 0;
}

// Every line end becomes CR LF; a handle that cannot take the text drops it (see Console::Write).
void WriteLines(void* handle, std::string_view text) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  std::string lines;
  lines.reserve(text.size() + 8);
  for (const char c : text) {
    if (c == '\n') lines += '\r';
    lines += c;
  }
  std::string_view bytes = lines;
  while (!bytes.empty()) {
    DWORD put = 0;
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 16));
    if (!::WriteFile(static_cast<HANDLE>(handle), bytes.data(), chunk, &put, nullptr) || put == 0) {
      return;
    }
    bytes.remove_prefix(put);
  }
}

}  // namespace

WindowsConsole::WindowsConsole()
    : output_(::GetStdHandle(STD_OUTPUT_HANDLE)), error_(::GetStdHandle(STD_ERROR_HANDLE)) {
  is_console_ = IsConsoleHandle(output_);
  error_is_console_ = IsConsoleHandle(error_);
}

void WindowsConsole::Clear() {
  if (!is_console_) return;
  const auto output = static_cast<HANDLE>(output_);
  CONSOLE_SCREEN_BUFFER_INFO screen{};
  if (!::GetConsoleScreenBufferInfo(output, &screen)) return;
  const auto cells = static_cast<DWORD>(screen.dwSize.X) * static_cast<DWORD>(screen.dwSize.Y);
  const COORD home{0, 0};
  DWORD written = 0;
  ::FillConsoleOutputCharacterA(output, ' ', cells, home, &written);
  ::FillConsoleOutputAttribute(output, screen.wAttributes, cells, home, &written);
  ::SetConsoleCursorPosition(output, home);
}

void WindowsConsole::Write(std::string_view text) {
  WriteLines(output_, text);
}

void WindowsConsole::WriteError(std::string_view text) {
  WriteLines(error_, text);
}

bool WindowsConsole::ErrorIsTerminal() {
  return error_is_console_;
}

}  // namespace rankwell::platform
