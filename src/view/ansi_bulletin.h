// The week's list as a bulletin that BBS software shows its callers at log-on: code page 437
// bytes with ANSI colour, at most 79 columns (the 80th would wrap on many terminals), every line
// ended by CR LF, and the end-of-file mark (Ctrl-Z) after the last.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "toplist/weekly_file.h"
#include "view/week_facts.h"

namespace rankwell::view {

inline constexpr std::size_t kBulletinColumns = 79;

// A name in code page 437 as the bulletin shows it, in exactly `width` columns: a byte that a
// terminal would take as a control (ESC would start a sequence of its own) becomes '?', a name
// that does not fit is cut and ends in '»' (byte 0xAF), a shorter one is padded with spaces.
std::string BulletinName(std::string_view pc_name, std::size_t width);

// Entries are placed from 1 in the order given; names are in code page 437, and so is the whole
// bulletin. Its frame says when the last roll-over was, where that is known, and its last line
// how many users the list holds.
void WriteAnsiBulletin(const std::vector<toplist::WeeklyEntry>& entries, const WeekFacts& facts,
                       std::ostream& out);

}  // namespace rankwell::view
