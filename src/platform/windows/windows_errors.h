// What the system's error codes (GetLastError) mean to the tool on Windows.
#pragma once

#include <cstdint>
#include <string>

#include "platform/status.h"

namespace rankwell::platform {

// The kind of failure that a Windows error code stands for, with the code and the system's words
// for it kept; ERROR_SUCCESS is success.
Status WindowsError(std::uint32_t code);
// A Windows error code that means `kind` where the caller met it, whatever it means elsewhere.
Status WindowsError(std::uint32_t code, ErrorKind kind);
// WindowsError of the calling thread's last error (GetLastError).
Status LastWindowsError();
// The system's own words for a Windows error code, in UTF-8.
std::string WindowsMessage(std::uint32_t code);

}  // namespace rankwell::platform
