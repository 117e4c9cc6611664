#include "toplist/day_changes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace rankwell::toplist {
namespace {

using gamedata::kDayBytes;

}  // namespace

DayState ClassifyDays(const std::uint8_t* now, const std::uint8_t* journalled,
                      const std::uint8_t* rolled) {
  if (std::equal(now, now + kDayBytes, journalled)) return DayState::kAsJournalled;
  if (std::equal(now, now + kDayBytes, rolled)) return DayState::kRolled;
  // A write cut short (a kill, a full disk, a power cut between two sectors) leaves the bytes on
  // one side of one point new and on the other side old.
  const auto split = [now](const std::uint8_t* front, const std::uint8_t* back) {
    const std::size_t front_matches =
        static_cast<std::size_t>(std::mismatch(now, now + kDayBytes, front).first - now);
    std::size_t back_from = kDayBytes;
    while (back_from > 0 && now[back_from - 1] == back[back_from - 1]) --back_from;
    return back_from <= front_matches;
  };
  if (split(rolled, journalled) || split(journalled, rolled)) return DayState::kCutShort;
  return DayState::kChanged;
}

}  // namespace rankwell::toplist
