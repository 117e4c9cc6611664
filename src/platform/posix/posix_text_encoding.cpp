#include <iconv.h>

#include "platform/text_encoding.h"

namespace rankwell::platform {
namespace {

TextEncoding::CharacterTable CharactersOf(iconv_t converter) {
  TextEncoding::CharacterTable characters;
  for (std::size_t value = 0; value < characters.size(); ++value) {
    char in = static_cast<char>(value);
    char out[8];
    char* in_cursor = &in;
    char* out_cursor = out;
    std::size_t in_left = 1;
    std::size_t out_left = sizeof out;
    ::iconv(converter, nullptr, nullptr, nullptr, nullptr);
    const std::size_t done = ::iconv(converter, &in_cursor, &in_left, &out_cursor, &out_left);
    if (done == static_cast<std::size_t>(-1) || in_left != 0) {
      characters[value] = kReplacementCharacter;
    } else {
      characters[value].assign(out, static_cast<std::size_t>(out_cursor - out));
    }
  }
  return characters;
}

}  // namespace

std::unique_ptr<TextEncoding> OpenPcTextEncoding() {
  for (const char* name : {"CP437", "IBM437"}) {
    const iconv_t converter = ::iconv_open("UTF-8", name);
    // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open reports failure as (iconv_t)-1.
    if (converter == reinterpret_cast<iconv_t>(-1)) continue;
    auto encoding = std::make_unique<TextEncoding>(CharactersOf(converter));
    ::iconv_close(converter);
    return encoding;
  }
  return nullptr;
}

}  // namespace rankwell::platform
