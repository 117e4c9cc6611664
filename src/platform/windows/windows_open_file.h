// How a file of the game directory is opened on Windows: every sharing mode granted to the game,
// another program's refusal waited out for a while, and a link or junction refused.
#pragma once

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "platform/status.h"

namespace rankwell::platform {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Another program's open file (the game's, say) refuses us until it is closed.
inline bool RefusedBySharing(DWORD code) {
  return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
}

// Repeats `attempt` while another program's open file refuses it (and, with `access_denied_too`,
// while access is denied), up to `limit`; gives the last Windows error code (0 for success).
template <typename Attempt>
DWORD RetryWhileShared(std::chrono::milliseconds limit, bool access_denied_too, Attempt attempt) {
  const ULONGLONG start = ::GetTickCount64();
  for (;;) {
    const DWORD code = attempt();
    if (!RefusedBySharing(code) && !(access_denied_too && code == ERROR_ACCESS_DENIED)) {
      return code;
    }
    const ULONGLONG waited = ::GetTickCount64() - start;
    if (waited >= static_cast<ULONGLONG>(limit.count())) return code;
    ::Sleep(static_cast<DWORD>(
        std::min<ULONGLONG>(100, static_cast<ULONGLONG>(limit.count()) - waited)));
  }
}

// Opens a file (never a directory), refusing a link or junction among the game's files: they are
// rare on Windows, and refusing them keeps the replacement of a file from reaching elsewhere.
Status OpenFile(const std::string& path, DWORD access, DWORD disposition, DWORD attributes,
                std::chrono::milliseconds retry_time, HANDLE& handle);

}  // namespace rankwell::platform
