// The game's character set as the viewer converts it, checked the same way on every platform, so
// that the system converter behind it (iconv here, Windows' code page tables there) must give the
// same text for the same name.
#include "platform/text_encoding.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace rankwell::platform {
namespace {

// The code points of one UTF-8 text; nothing when it is not well-formed UTF-8.
bool DecodeUtf8(const std::string& text, std::vector<char32_t>& points) {
  points.clear();
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80    ? 1
                               : lead >= 0xF0 ? 4
                               : lead >= 0xE0 ? 3
                               : lead >= 0xC2 ? 2
                                              : 0;
    if (length == 0 || i + length > text.size()) return false;
    auto point = static_cast<char32_t>(length == 1 ? lead : lead & (0xFF >> (length + 1)));
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      point = (point << 6) | (next & 0x3F);
    }
    points.push_back(point);
    i += length;
  }
  return true;
}

TEST(PcTextEncoding, CharactersThatTellCodePagesApart) {
  const auto encoding = OpenPcTextEncoding();
  ASSERT_NE(encoding, nullptr);
  struct Case {
    unsigned char pc;
    char32_t expected;
  };
  // Letters that Latin-1 puts elsewhere, box drawing, Greek and symbols, and the ends of the range.
  const Case cases[] = {
      {0x00, 0x0000}, {0x1B, 0x001B}, {0x41, 'A'},    {0x7E, '~'},    {0x7F, 0x007F},
      {0x80, 0x00C7}, {0x81, 0x00FC}, {0x8E, 0x00C4}, {0x99, 0x00D6}, {0x9B, 0x00A2},
      {0x9E, 0x20A7}, {0x9F, 0x0192}, {0xA8, 0x00BF}, {0xB0, 0x2591}, {0xB3, 0x2502},
      {0xC9, 0x2554}, {0xDB, 0x2588}, {0xE1, 0x00DF}, {0xE3, 0x03C0}, {0xEA, 0x03A9},
      {0xF8, 0x00B0}, {0xFB, 0x221A}, {0xFD, 0x00B2}, {0xFE, 0x25A0}, {0xFF, 0x00A0},
  };
  for (const Case& c : cases) {
    std::vector<char32_t> points;
    ASSERT_TRUE(DecodeUtf8(encoding->PcToUtf8(std::string(1, static_cast<char>(c.pc))), points))
        << std::hex << int{c.pc};
    EXPECT_EQ(points, std::vector<char32_t>{c.expected}) << std::hex << int{c.pc};
  }
}

TEST(PcTextEncoding, EveryByteIsOneCharacterOfItsOwn) {
  const auto encoding = OpenPcTextEncoding();
  ASSERT_NE(encoding, nullptr);
  std::string all_bytes;
  for (int value = 0; value < 256; ++value) all_bytes += static_cast<char>(value);
  std::vector<char32_t> points;
  ASSERT_TRUE(DecodeUtf8(encoding->PcToUtf8(all_bytes), points));
  ASSERT_EQ(points.size(), 256u);
  EXPECT_EQ(std::set<char32_t>(points.begin(), points.end()).size(), 256u);
  for (char32_t value = 0x20; value < 0x7F; ++value) EXPECT_EQ(points[value], value);
}

TEST(PcTextEncoding, NamesConvertByteForByteWithNoStateCarriedOver) {
  const auto encoding = OpenPcTextEncoding();
  ASSERT_NE(encoding, nullptr);
  EXPECT_EQ(encoding->PcToUtf8(""), "");
  EXPECT_EQ(encoding->PcToUtf8("M\x81ller \xE1"), "M\xC3\xBCller \xC3\x9F");
  EXPECT_EQ(encoding->PcToUtf8("\xB0\xB0"), "\xE2\x96\x91\xE2\x96\x91");
}

// The way back, for an operator's title: every byte's character gives the byte again, also beside
// characters whose UTF-8 begins the same way; a character the code page has not, or bytes that are
// no UTF-8 at all, give nothing.
TEST(PcTextEncoding, TextOfTheCodePageGoesBackToItsBytes) {
  const auto encoding = OpenPcTextEncoding();
  ASSERT_NE(encoding, nullptr);
  std::string all_bytes;
  for (int value = 0; value < 256; ++value) all_bytes += static_cast<char>(value);
  EXPECT_EQ(encoding->Utf8ToPc(encoding->PcToUtf8(all_bytes)), all_bytes);
  EXPECT_EQ(encoding->Utf8ToPc("M\xC3\xBCller \xE2\x96\x91"), std::string("M\x81ller \xB0"));
  EXPECT_EQ(encoding->Utf8ToPc(""), std::string());
  const char* const not_in_it[] = {
      "\xE2\x80\x94",   // an em dash
      "a\xE2\x98\x83",  // a snowman after a letter
      "\xC3",           // a lead byte alone
      "\xC3\xBC\x80",   // a stray continuation byte after a character of the page
      "\xEF\xBF\xBD",   // U+FFFD, which no byte of the page is
  };
  for (const char* text : not_in_it) EXPECT_EQ(encoding->Utf8ToPc(text), std::nullopt) << text;
}

}  // namespace
}  // namespace rankwell::platform
