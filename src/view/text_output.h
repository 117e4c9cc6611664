// Small pieces of output shared by the viewer's formats: share in percent, JSON strings, CSV
// fields, and text columns measured in characters rather than bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rankwell::view {

// answered ÷ asked as a percentage in tenths, rounded half up; nothing when asked is 0.
std::optional<std::uint64_t> ShareInTenths(std::uint32_t answered, std::uint32_t asked);
// "75.0" for 750 tenths.
std::string TenthsText(std::uint64_t tenths);

// A JSON string literal, quotes included, for UTF-8 text.
std::string JsonString(std::string_view utf8);
// A CSV field as RFC 4180 writes it: quoted (quotes doubled) when it holds a comma, a quote or a
// line break, else as it is.
std::string CsvField(std::string_view text);

// UTF-8 text safe to put on a terminal: control characters (which code page 437 shares with
// ASCII) become U+FFFD, so a name cannot move the cursor or break a table's alignment.
std::string Printable(std::string_view utf8);
// Characters (code points) in UTF-8 text; every character of code page 437 takes one column.
std::size_t Columns(std::string_view utf8);
std::string PadRight(const std::string& utf8, std::size_t width);
std::string PadLeft(const std::string& utf8, std::size_t width);

}  // namespace rankwell::view
