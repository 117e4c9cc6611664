// Standard output on POSIX systems, which is left as it is.
#include "platform/utf8_output.h"

namespace rankwell::platform {

// A terminal here takes the bytes as they come; its character set is the user's choice.
struct Utf8Output::Lines {};
Utf8Output::Utf8Output() = default;
Utf8Output::~Utf8Output() = default;

}  // namespace rankwell::platform
