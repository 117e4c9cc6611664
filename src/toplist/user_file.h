// The game's user file, Quizet.usr: one 485-byte record per user, of which the tool reads the
// name and the two seven-day arrays and, once a day, moves the arrays on by one day.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gamedata/file_layouts.h"
#include "gamedata/record_file.h"
#include "platform/platform.h"
#include "toplist/game_settings.h"
#include "toplist/top_table.h"

namespace rankwell::toplist {

inline constexpr std::size_t kUserRecordsPerBlock = gamedata::RecordsPerBlock(gamedata::kUserFile);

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

// Drops the oldest day of both arrays and opens an empty current day.
void RollUserRecord(std::uint8_t* record);

// Whether this run moves the windows on: unless the first argument is AGAIN in any letter case.
// The first argument is the first run of characters above the space in the command line, taken
// as the arguments joined by single spaces.
bool RollOverRequested(const std::vector<std::string>& arguments);

struct UserScan {
  TopTable rows;                   // every qualifying user, in file order
  std::uint64_t record_count = 0;  // whole records seen
};

// Reads the whole user file without changing it and reports on the console. Nothing when the
// user file is missing or empty; the console then shows why. A partial record at the end is
// error 100.
std::optional<UserScan> LoadMainData(const platform::Platform& platform,
                                     const GameSettings& settings);

// Moves the windows of the first `record_count` records on by one day, block by block, reading
// each block again just before it is written back, and flushes the file to disk. An operator's
// break does not stop it.
void RollOverUserFile(const platform::Platform& platform, std::uint64_t record_count);

}  // namespace rankwell::toplist
