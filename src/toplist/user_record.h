// A user record of Quizet.usr as the tool sees it: its name, its two windows of day counts, the
// week's sums, the listing rule and the roll of one record's days.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "gamedata/file_layouts.h"
#include "toplist/game_settings.h"

namespace rankwell::toplist {

// The parts of a user record that the tool knows. Every other byte belongs to the game and is
// carried along untouched wherever a record is written back.
struct UserDays {
  // Index 0 is the oldest day of the window, index 6 the current day.
  std::array<std::uint16_t, gamedata::kDaysInWindow> asked{};
  std::array<std::uint16_t, gamedata::kDaysInWindow> answered{};
};

std::string_view DecodeUserName(const std::uint8_t* record);
UserDays DecodeUserDays(const std::uint8_t* record);

// A name of the single character "*" marks a record that is never listed.
bool IsUnlistedName(std::string_view name);

// The week's true sums of a window. Seven 16-bit counts add up to kLargestWeekSum at most.
struct WeekSums {
  std::uint32_t asked = 0;
  std::uint32_t answered = 0;
};
inline constexpr std::uint32_t kLargestWeekSum = gamedata::kDaysInWindow * 0xFFFF;

WeekSums SumWeek(const UserDays& days);

// Whether a run lists the user: not the unlisted name, and more answered than the threshold.
bool IsListed(std::string_view name, const WeekSums& week, const GameSettings& settings);

// Drops the oldest day of both arrays and opens an empty current day, on the kDayBytes of a
// record's day arrays. Only arrays of zeros roll to themselves.
void RollDays(std::uint8_t* days);

// Whether any day count of a record's day arrays (the kDayBytes from the asked days on) is not 0.
bool AnyDay(const std::uint8_t* days);

}  // namespace rankwell::toplist
