/*
 * Turns counts and UTF-8 text into the pieces the list's formats are built from, with no state
 * between calls. The text functions go byte by byte, which is sound for UTF-8 because the ASCII
 * characters they look for never occur inside a longer character.
 */
#include "view/text_output.h"

#include <cstdio>

#include "platform/text_encoding.h"

namespace rankwell::view {

// For 2 of 3 this is (4000 + 3) / 6 = 667, that is 66.7%. The result is not capped: more answered
// than asked gives over 1000.
std::optional<std::uint64_t> ShareInTenths(std::uint32_t answered, std::uint32_t asked) {
  if (asked == 0) return std::nullopt;
  // 1000 tenths of a percent per whole, and half a divisor added to round half up; 32-bit counts
  // keep the product far inside 64 bits.
  return (std::uint64_t{answered} * 2000 + asked) / (std::uint64_t{asked} * 2);
}

std::string TenthsText(std::uint64_t tenths) {
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

std::string JsonString(std::string_view utf8) {
  std::string out = "\"";
  for (const char c : utf8) {
    // Where char is signed, a byte of an accented letter is negative and would pass for a control
    // character without this cast.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(byte));
          out += escape;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string Printable(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      out += platform::kReplacementCharacter;
    } else {
      out += c;
    }
  }
  return out;
}

std::size_t Columns(std::string_view utf8) {
  std::size_t count = 0;
  for (const char c : utf8) {
    // An accented letter such as 0xC3 0xA9 is counted once, at its first byte.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;  // not a continuation byte
  }
  return count;
}

std::string PadRight(const std::string& utf8, std::size_t width) {
  const std::size_t columns = Columns(utf8);
  // Text that is already wide enough is returned uncut; the test also keeps the unsigned
  // subtraction from wrapping round.
  return columns >= width ? utf8 : utf8 + std::string(width - columns, ' ');
}

std::string PadLeft(const std::string& utf8, std::size_t width) {
  const std::size_t columns = Columns(utf8);
  return columns >= width ? utf8 : std::string(width - columns, ' ') + utf8;
}

}  // namespace rankwell::view
