#include "toplist/played_days.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "gamedata/file_layouts.h"
#include "gamedata/little_endian.h"

namespace rankwell::toplist {
namespace {

using gamedata::kDaysInWindow;

// The byte of each array's current day (day 7), and of the day before it, in the day arrays.
constexpr std::size_t kArrayBytes = 2 * kDaysInWindow;
constexpr std::size_t kCurrentDay = kArrayBytes - 2;
constexpr std::size_t kDayBefore = kArrayBytes - 4;

// Whether `now` is `base` but for the counts that the game may have added to since: each array's
// current day, and where `day_before_too`, the day before it; those may only have grown.
bool GrownFrom(const std::uint8_t* now, const DayBytes& base, bool day_before_too) {
  for (std::size_t array = 0; array < kDayBytes; array += kArrayBytes) {
    const std::size_t fixed = array + (day_before_too ? kDayBefore : kCurrentDay);
    if (!std::equal(now + array, now + fixed, base.begin() + static_cast<std::ptrdiff_t>(array))) {
      return false;
    }
    for (std::size_t day = fixed; day < array + kArrayBytes; day += 2) {
      if (gamedata::LoadU16(now + day) < gamedata::LoadU16(base.data() + day)) return false;
    }
  }
  return true;
}

// The roll completed from a record that was `base` before the game added to its current days:
// what it added goes into the new current day.
DayBytes RolledWithPlays(const std::uint8_t* now, const DayBytes& base, const DayBytes& rolled) {
  DayBytes days = rolled;
  for (std::size_t day = kCurrentDay; day < kDayBytes; day += kArrayBytes) {
    const auto played = static_cast<std::uint16_t>(gamedata::LoadU16(now + day) -
                                                   gamedata::LoadU16(base.data() + day));
    gamedata::StoreU16(played, days.data() + day);
  }
  return days;
}

DayBytes Joined(const DayBytes& front, const DayBytes& back, std::size_t cut) {
  DayBytes days = back;
  std::copy_n(front.begin(), cut, days.begin());
  return days;
}

}  // namespace

std::optional<DayBytes> PlayedDays(const std::uint8_t* now, const DayBytes& journalled,
                                   const DayBytes& rolled, std::uint64_t at) {
  const auto as_now = [now]() {
    DayBytes days;
    std::copy_n(now, kDayBytes, days.begin());
    return days;
  };
  // The one sector's edge inside the arrays, if there is one, and the two ways a write of the
  // roll cut there leaves them: the one with more of the roll done first.
  std::optional<std::pair<DayBytes, DayBytes>> torn;
  const std::uint64_t edge = (kSectorBytes - at % kSectorBytes) % kSectorBytes;
  if (edge > 0 && edge < kDayBytes) {
    const auto cut = static_cast<std::size_t>(edge);
    torn.emplace(Joined(rolled, journalled, cut), Joined(journalled, rolled, cut));
    if (cut < kDayBytes / 2) std::swap(torn->first, torn->second);
  }
  // A cut with no play since, the likeliest by far where the bytes are exactly that.
  if (torn && (std::equal(now, now + kDayBytes, torn->first.begin()) ||
               std::equal(now, now + kDayBytes, torn->second.begin()))) {
    return rolled;
  }
  if (GrownFrom(now, rolled, false)) return as_now();
  if (torn) {
    for (const DayBytes* base : {&torn->first, &torn->second}) {
      if (GrownFrom(now, *base, false)) return RolledWithPlays(now, *base, rolled);
    }
  }
  if (GrownFrom(now, journalled, false)) return RolledWithPlays(now, journalled, rolled);
  if (GrownFrom(now, rolled, true)) return as_now();
  return std::nullopt;
}

}  // namespace rankwell::toplist
