// UTF-8, the tool's own form of names and paths, and UTF-16, the form the wide Windows API
// takes.
#pragma once

#include <string>
#include <string_view>

namespace rankwell::platform {

// False for text that is not whole UTF-8 (or UTF-16): such a name names no file.
bool WideFromUtf8(std::string_view utf8, std::wstring& wide);
bool Utf8FromWide(std::wstring_view wide, std::string& utf8);

}  // namespace rankwell::platform
