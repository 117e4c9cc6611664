#include "toplist/user_record.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "gamedata/little_endian.h"

namespace rankwell::toplist {
namespace {

using gamedata::kDayAnsweredOffset;
using gamedata::kDayAskedOffset;
using gamedata::kDayBytes;
using gamedata::kDaysInWindow;
using gamedata::kUserRecordSize;

void DecodeDays(const std::uint8_t* field, std::array<std::uint16_t, kDaysInWindow>& days) {
  for (std::size_t d = 0; d < kDaysInWindow; ++d) days[d] = gamedata::LoadU16(field + 2 * d);
}

std::uint32_t Sum(const std::array<std::uint16_t, kDaysInWindow>& days) {
  return std::accumulate(days.begin(), days.end(), std::uint32_t{0});
}

}  // namespace

std::string_view DecodeUserName(const std::uint8_t* record) {
  return gamedata::CountedChars(record + gamedata::kUserNameOffset);
}

UserDays DecodeUserDays(const std::uint8_t* record) {
  UserDays days;
  DecodeDays(record + kDayAskedOffset, days.asked);
  DecodeDays(record + kDayAnsweredOffset, days.answered);
  return days;
}

bool IsUnlistedName(std::string_view name) {
  return name == "*";
}

WeekSums SumWeek(const UserDays& days) {
  return {Sum(days.asked), Sum(days.answered)};
}

bool IsListed(std::string_view name, const WeekSums& week, const GameSettings& settings) {
  return week.answered > settings.min_questions && !IsUnlistedName(name);
}

void RollDays(std::uint8_t* days) {
  // Both arrays hold their days oldest first as little-endian counts, so moving a window on by a
  // day is moving the bytes of days 2 to 7 down by one count and clearing the current day: no
  // count needs decoding.
  for (std::uint8_t* field : {days, days + 2 * kDaysInWindow}) {
    std::memmove(field, field + 2, 2 * (kDaysInWindow - 1));
    field[2 * kDaysInWindow - 2] = 0;
    field[2 * kDaysInWindow - 1] = 0;
  }
}

// Eight bytes at a time: the scan asks this of every record, and in most of them every day is 0.
bool AnyDay(const std::uint8_t* days) {
  static_assert(kDayBytes % 4 == 0);
  std::uint64_t any = 0;
  std::size_t at = 0;
  for (; at + 8 <= kDayBytes; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, days + at, 8);
    any |= word;
  }
  std::uint32_t rest = 0;
  if (at < kDayBytes) std::memcpy(&rest, days + at, 4);
  return (any | rest) != 0;
}

}  // namespace rankwell::toplist
