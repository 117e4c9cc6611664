// The week's list as one self-contained web page: inline CSS, no script, nothing fetched from
// anywhere, readable on a phone and printable.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text_encoding.h"
#include "toplist/weekly_file.h"
#include "view/week_facts.h"

namespace rankwell::view {

// UTF-8 text as HTML text or attribute value: the five characters that markup gives a meaning
// (& < > " ') become references, and control characters become U+FFFD as on a terminal.
std::string HtmlText(std::string_view utf8);

// Entries are placed from 1 in the order given; names are in code page 437. The page says how
// many the list holds and when the last roll-over was, where that is known.
void WriteHtmlPage(const std::vector<toplist::WeeklyEntry>& entries,
                   const platform::TextEncoding& encoding, const WeekFacts& facts,
                   std::ostream& out);

}  // namespace rankwell::view
