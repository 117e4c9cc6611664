// The week's list as one self-contained web page: inline CSS, no script, nothing fetched from
// anywhere, readable on a phone and printable.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/text_encoding.h"
#include "toplist/weekly_file.h"

namespace rankwell::view {

// UTF-8 text as HTML text or attribute value: the five characters that markup gives a meaning
// (& < > " ') become references, and control characters become U+FFFD as on a terminal.
std::string HtmlText(std::string_view utf8);

// Entries are placed from 1 in the order given; names are in code page 437. The page says when
// the last roll-over was, where that is known.
void WriteHtmlPage(const std::vector<toplist::WeeklyEntry>& entries,
                   const platform::TextEncoding& encoding,
                   const std::optional<platform::LocalTime>& last_roll, std::ostream& out);

}  // namespace rankwell::view
