// What the system's errno values mean to the tool.
#pragma once

#include <string>

#include "platform/status.h"

namespace rankwell::platform {

// The kind of failure that an errno value stands for, with the value and the system's words for
// it kept; 0 is success.
Status PosixError(int error);
// An errno value that means `kind` where the caller met it, whatever it means elsewhere.
Status PosixError(int error, ErrorKind kind);
// The system's own words for an errno value.
std::string PosixMessage(int error);

}  // namespace rankwell::platform
