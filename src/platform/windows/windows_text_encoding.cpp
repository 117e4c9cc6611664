#include <windows.h>

#include <utility>

#include "platform/text_encoding.h"
#include "platform/windows/windows_text.h"

namespace rankwell::platform {
namespace {

constexpr UINT kPcCodePage = 437;

// False when the system has no table for code page 437.
bool LoadCharacters(TextEncoding::CharacterTable& characters) {
  for (std::size_t value = 0; value < characters.size(); ++value) {
    const char in = static_cast<char>(value);
    wchar_t wide[4];
    const int length = ::MultiByteToWideChar(kPcCodePage, 0, &in, 1, wide, 4);
    if (length <= 0) {
      if (::GetLastError() == ERROR_INVALID_PARAMETER) return false;  // no such code page
      characters[value] = kReplacementCharacter;
      continue;
    }
    if (!Utf8FromWide(std::wstring_view(wide, static_cast<std::size_t>(length)),
                      characters[value])) {
      characters[value] = kReplacementCharacter;
    }
  }
  return true;
}

}  // namespace

std::unique_ptr<TextEncoding> OpenPcTextEncoding() {
  if (!::IsValidCodePage(kPcCodePage)) return nullptr;
  TextEncoding::CharacterTable characters;
  if (!LoadCharacters(characters)) return nullptr;
  return std::make_unique<TextEncoding>(std::move(characters));
}

}  // namespace rankwell::platform
