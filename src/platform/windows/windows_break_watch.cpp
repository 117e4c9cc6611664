// The break watch on Windows: console control events.
#include <windows.h>

#include <algorithm>
#include <chrono>

#include "platform/native_break_watch.h"

namespace rankwell::platform {
namespace {

// Set from the console's control handler, which Windows runs on a thread of its own.
volatile LONG break_requested = 0;
HANDLE break_event = nullptr;

BOOL WINAPI NoteBreak(DWORD event) {
  ::InterlockedExchange(&break_requested, 1);
  if (break_event != nullptr) ::SetEvent(break_event);
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      return TRUE;
    default:
      // Closing the window, logging off or shutting down: Windows ends the process as soon as
      // this handler returns. Holding it here lets the run reach its next safe point and end
      // there, which ends this thread too; Windows' own grace time is the outer bound.
      ::Sleep(INFINITE);
      return TRUE;
  }
}

}  // namespace

void FailWritesBeyondTheFileSizeLimit() {}

NativeBreakWatch::NativeBreakWatch() {
  break_event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // A process started in a new process group has Ctrl-C switched off; this switches it on again.
  ::SetConsoleCtrlHandler(nullptr, FALSE);
  ::SetConsoleCtrlHandler(NoteBreak, TRUE);
}

bool NativeBreakWatch::Requested() {
  return ::InterlockedCompareExchange(&break_requested, 0, 0) != 0;
}

bool NativeBreakWatch::PauseUnlessBreak(std::chrono::milliseconds pause) {
  if (Requested()) return true;
  const auto milliseconds = static_cast<DWORD>(
      std::clamp<std::chrono::milliseconds::rep>(pause.count(), 0, INFINITE - 1));
  if (break_event != nullptr) {
    ::WaitForSingleObject(break_event, milliseconds);
  } else {
    ::Sleep(milliseconds);
  }
  return Requested();
}

}  // namespace rankwell::platform
