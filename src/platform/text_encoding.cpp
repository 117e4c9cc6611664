#include "platform/text_encoding.h"

#include <iconv.h>

#include <array>

namespace rankwell::platform {
namespace {

constexpr const char* kReplacementCharacter = "\xEF\xBF\xBD";

// Code page 437 maps each byte to one character, so the converter is asked once per byte value
// and the answers kept: converting a name is then a table lookup, with no state to carry.
class IconvPcTextEncoding final : public TextEncoding {
 public:
  explicit IconvPcTextEncoding(iconv_t converter) {
    for (std::size_t value = 0; value < characters_.size(); ++value) {
      char in = static_cast<char>(value);
      char out[8];
      char* in_cursor = &in;
      char* out_cursor = out;
      std::size_t in_left = 1;
      std::size_t out_left = sizeof out;
      ::iconv(converter, nullptr, nullptr, nullptr, nullptr);
      const std::size_t done = ::iconv(converter, &in_cursor, &in_left, &out_cursor, &out_left);
      if (done == static_cast<std::size_t>(-1) || in_left != 0) {
        characters_[value] = kReplacementCharacter;
      } else {
        characters_[value].assign(out, static_cast<std::size_t>(out_cursor - out));
      }
    }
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
  for (const char* name : {"CP437", "IBM437"}) {
    const iconv_t converter = ::iconv_open("UTF-8", name);
    // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open reports failure as (iconv_t)-1.
    if (converter == reinterpret_cast<iconv_t>(-1)) continue;
    auto encoding = std::make_unique<IconvPcTextEncoding>(converter);
    ::iconv_close(converter);
    return encoding;
  }
  return nullptr;
}

}  // namespace rankwell::platform
