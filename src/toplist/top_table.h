// The users who qualify for the week's list, and their ranking.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace rankwell::toplist {

// The game's list holds no more entries than this.
inline constexpr std::size_t kListCapacity = 8000;

struct TopRow {
  std::uint64_t record_no;  // in the user file, counted from 0; a file may pass 2^32 records
  std::uint32_t answered;   // the week's true sum
  std::uint32_t asked;      // the week's true sum
};

// Rows in file order after the scan, in list order after ranking.
using TopTable = std::vector<TopRow>;

// True when `left` is placed above `right`: the larger share answered ÷ asked first (compared
// exactly; an asked count of 0 counts as a share above every finite one), then the larger
// answered count, then the earlier record.
bool RanksAbove(const TopRow& left, const TopRow& right);

// Puts the best `keep` rows in list order and drops the rest.
void RankRows(TopTable& rows, std::size_t keep = kListCapacity);

// The ranking step of the run, with its console line.
void SortData(platform::Console& console, TopTable& rows);

}  // namespace rankwell::toplist
