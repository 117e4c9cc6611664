#include "view/page_title.h"

#include <optional>

namespace rankwell::view {
namespace {

bool IsControlByte(unsigned char byte) {
  return byte < 0x20 || byte == 0x7F;
}

// The character of UTF-8 text that begins at `at`, its continuation bytes with it.
std::string_view CharacterAt(std::string_view utf8, std::size_t at) {
  std::size_t end = at + 1;
  while (end < utf8.size() && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) ++end;
  return utf8.substr(at, end - at);
}

// Whether `character` (as CharacterAt cuts it) is one whole UTF-8 sequence.
bool IsUtf8Character(std::string_view character) {
  const auto lead = static_cast<unsigned char>(character.front());
  const std::size_t length = lead < 0x80                    ? 1
                             : lead >= 0xC2 && lead <= 0xDF ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 0;
  return length == character.size();
}

}  // namespace

CheckedTitle CheckTitle(std::string_view utf8, const platform::TextEncoding& encoding) {
  CheckedTitle checked;
  if (utf8.find_first_not_of(' ') == std::string_view::npos) {
    checked.error = "--title needs a text";
    return checked;
  }
  for (const char c : utf8) {
    if (IsControlByte(static_cast<unsigned char>(c))) {
      checked.error = "--title holds a control character; a title is one line of text";
      return checked;
    }
  }
  std::string pc_text;
  for (std::size_t at = 0; at < utf8.size();) {
    const std::string_view character = CharacterAt(utf8, at);
    at += character.size();
    const std::optional<std::string> pc = encoding.Utf8ToPc(character);
    if (!pc && !IsUtf8Character(character)) {
      checked.error = "--title is not UTF-8 text";
      return checked;
    }
    if (!pc) {
      checked.error = "--title holds '" + std::string(character) +
                      "', which code page 437 does not have: the bulletin cannot show it";
      return checked;
    }
    // Code page 437 draws a glyph for most control bytes too, but a caller's terminal obeys them.
    if (IsControlByte(static_cast<unsigned char>(pc->front()))) {
      checked.error = "--title holds '" + std::string(character) +
                      "', which the bulletin could only send as a control byte";
      return checked;
    }
    pc_text += *pc;
  }
  if (pc_text.size() > kTitleCharacters) {
    checked.error = "--title is " + std::to_string(pc_text.size()) +
                    " characters long; the bulletin has room for " +
                    std::to_string(kTitleCharacters);
    return checked;
  }
  checked.pc_text = std::move(pc_text);
  return checked;
}

}  // namespace rankwell::view
