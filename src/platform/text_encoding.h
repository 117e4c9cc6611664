// The character set of the game's names. The game runs on a PC and stores every name in its
// character set, code page 437; whatever the viewer prints is UTF-8.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace rankwell::platform {

// U+FFFD in UTF-8, for a byte that has no character.
inline constexpr const char* kReplacementCharacter = "\xEF\xBF\xBD";

// Code page 437 gives each byte one character, so the system's converter is asked once per byte
// value and the answers kept: converting a name is then a table lookup, with no state to carry.
class TextEncoding {
 public:
  using CharacterTable = std::array<std::string, 256>;  // UTF-8 of each byte value

  explicit TextEncoding(CharacterTable characters) : characters_(std::move(characters)) {}

  // Every byte of code page 437 is a character, so this never fails.
  std::string PcToUtf8(std::string_view pc_text) const {
    std::string text;
    text.reserve(pc_text.size() * 2);
    for (const char c : pc_text) text += characters_[static_cast<unsigned char>(c)];
    return text;
  }

  // The code page 437 bytes of UTF-8 text, one for each character; nothing when a character is
  // not in the code page (or the text is not UTF-8). The few characters asked of it (an
  // operator's title) are looked up in the table, one pass over it each.
  std::optional<std::string> Utf8ToPc(std::string_view utf8) const {
    std::string pc_text;
    std::size_t at = 0;
    while (at < utf8.size()) {
      bool found = false;
      for (std::size_t byte = 0; byte < characters_.size() && !found; ++byte) {
        const std::string& character = characters_[byte];
        if (!character.empty() && character != kReplacementCharacter &&
            utf8.compare(at, character.size(), character) == 0 &&
            (at + character.size() == utf8.size() ||
             (static_cast<unsigned char>(utf8[at + character.size()]) & 0xC0) != 0x80)) {
          pc_text += static_cast<char>(byte);
          at += character.size();
          found = true;
        }
      }
      if (!found) return std::nullopt;
    }
    return pc_text;
  }

 private:
  CharacterTable characters_;
};

// The system's own converter: the C library's iconv (under either of the names systems give code
// page 437), or Windows' code page tables. Nothing when the system has no converter for it.
std::unique_ptr<TextEncoding> OpenPcTextEncoding();

}  // namespace rankwell::platform
