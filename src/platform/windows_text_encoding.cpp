#include "platform/text_encoding.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <array>

#include "platform/windows_text.h"

namespace rankwell::platform {
namespace {

constexpr const char* kReplacementCharacter = "\xEF\xBF\xBD";
constexpr UINT kPcCodePage = 437;

// Code page 437 gives each byte one character, so the system is asked once per byte value and
// the answers kept: converting a name is then a table lookup.
class WindowsPcTextEncoding final : public TextEncoding {
 public:
  // False when the system has no table for code page 437.
  bool Load() {
    for (std::size_t value = 0; value < characters_.size(); ++value) {
      const char in = static_cast<char>(value);
      wchar_t wide[4];
      const int length = ::MultiByteToWideChar(kPcCodePage, 0, &in, 1, wide, 4);
      if (length <= 0) {
        if (::GetLastError() == ERROR_INVALID_PARAMETER) return false;  // no such code page
        characters_[value] = kReplacementCharacter;
        continue;
      }
      if (!Utf8FromWide(std::wstring_view(wide, static_cast<std::size_t>(length)),
                        characters_[value])) {
        characters_[value] = kReplacementCharacter;
      }
    }
    return true;
  }

  std::string PcToUtf8(std::string_view pc_text) const override {
    std::string text;
    text.reserve(pc_text.size() * 2);
    for (const char c : pc_text) text += characters_[static_cast<unsigned char>(c)];
    return text;
  }

 private:
  std::array<std::string, 256> characters_;
};

}  // namespace

std::unique_ptr<TextEncoding> OpenPcTextEncoding() {
  if (!::IsValidCodePage(kPcCodePage)) return nullptr;
  auto encoding = std::make_unique<WindowsPcTextEncoding>();
  if (!encoding->Load()) return nullptr;
  return encoding;
}

}  // namespace rankwell::platform
