// The users who qualify for the week's list, and their ranking.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "gamedata/file_layouts.h"

namespace rankwell::toplist {

// The game's list holds no more entries than this.
inline constexpr std::size_t kListCapacity = 8000;

// A user's name as the list holds it: the first characters of the record's name, as many as the
// list has room for. Kept from the scan, so that the list need not read the user file again.
struct ListName {
  std::uint8_t length = 0;
  std::array<char, gamedata::kWeeklyNameCapacity> chars{};

  static ListName Of(std::string_view name) {
    ListName kept;
    kept.length = static_cast<std::uint8_t>(std::min(name.size(), kept.chars.size()));
    std::copy_n(name.begin(), kept.length, kept.chars.begin());
    return kept;
  }
  std::string_view view() const { return {chars.data(), length}; }
};

// Filled by field name, never by position in braces: WeeklyEntry holds the same two sums the
// other way round.
struct TopRow {
  std::uint64_t record_no = 0;  // in the user file, counted from 0; a file may pass 2^32 records
  std::uint32_t answered = 0;   // the week's true sum
  std::uint32_t asked = 0;      // the week's true sum
  ListName name{};
};

// Rows in file order after the scan, in list order after ranking.
using TopTable = std::vector<TopRow>;

// True when `left` is placed above `right`: the larger share answered ÷ asked first (compared
// exactly; an asked count of 0 counts as a share above every finite one), then the larger
// answered count, then the earlier record.
bool RanksAbove(const TopRow& left, const TopRow& right);

// How many of the rows the list takes: all of them, up to its capacity.
inline std::size_t ListedCount(const TopTable& rows) {
  return std::min(rows.size(), kListCapacity);
}

// Puts the best `keep` rows in list order and drops the rest.
void RankRows(TopTable& rows, std::size_t keep = kListCapacity);

// Adds a row that a scan found, in file order. Only the best `keep` rows can reach the list, so
// whenever twice as many have gathered, the rest are dropped: however many users qualify, the
// table holds at most 2 × `keep` rows, and RankRows gives the same list as from all of them.
void AddScannedRow(TopTable& rows, const TopRow& row, std::size_t keep = kListCapacity);

}  // namespace rankwell::toplist
