// The game's user file, Quizet.usr: one 485-byte record per user, of which the tool reads the
// name and the two seven-day arrays and, once a day, moves the arrays on by one day.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gamedata/file_layouts.h"
#include "gamedata/record_file.h"
#include "platform/platform.h"
#include "toplist/game_settings.h"
#include "toplist/roll_journal.h"
#include "toplist/roll_record.h"
#include "toplist/top_table.h"

namespace rankwell::toplist {

inline constexpr std::size_t kUserRecordsPerBlock = gamedata::RecordsPerBlock(gamedata::kUserFile);

// The roll goes in stretches of about this much of the user file; after each but the last, the
// file is flushed and a progress mark in the journal says so, so that a run that finishes the roll
// later need not judge the records below it by their content (which the game may have changed
// since to look like anything). Few enough flushes on a large file: see docs/performance.md.
inline constexpr std::uint64_t kRollStretchBytes = std::uint64_t{64} << 20;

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

// What a record's day arrays are, against the journal's copy of them as read and its roll.
enum class DayState {
  kAsJournalled,  // not rolled yet
  kRolled,        // rolled already
  kCutShort,      // a write of the roll stopped inside them: one part rolled, the rest not
  kChanged,       // none of these: changed by someone else since they were journalled
};
DayState ClassifyDays(const std::uint8_t* now, const std::uint8_t* journalled,
                      const std::uint8_t* rolled);

struct UserScan {
  explicit UserScan(gamedata::RecordFile file) : users(std::move(file)) {}

  // The user file, open from the scan on: the roll writes it, so that a file put in its place by
  // name meanwhile (an operator's mv) changes nothing. Closed by the roll; a run that does not
  // roll closes it with CloseUserFile.
  gamedata::RecordFile users;
  // The qualifying users with their names, in file order; of many, only those that can still
  // reach the list (see AddScannedRow).
  TopTable rows;
  std::uint64_t record_count = 0;  // whole records seen
  // In a rolling run: the journal of the roll to come, every record with a day that is not 0.
  std::unique_ptr<JournalWriter> journal;
};

// Finishes the roll that an earlier run left unfinished, when its journal is in the directory,
// and removes the journal; says so on the console. A journal of a roll that `record` (the roll
// record as the run found it) shows completed is removed and nothing else is done; an unfinished
// one is finished, and the record then written for it and `record` set to it. Gives the roll of
// the journal in either case, nothing when there was none. A journal that is incomplete or
// damaged is removed without a word. A user file shorter than the journal's is error 100, with
// nothing changed. An operator's break does not stop it.
std::optional<RollRecord> FinishLastRoll(const platform::Platform& platform,
                                         std::optional<RollRecord>& record);

// Why the user file does not count as present (there is none, it is not a regular file, or it is
// empty), naming the directory, for the operator's log: one line for standard error.
std::string AbsentUserFileWords(platform::FileSystem& files);

// Reads the whole user file without changing it and reports on the console. Nothing when the
// user file is missing or empty; the console then shows why. A partial record at the end is
// error 100. Given the roll this run is to make, it also writes the journal of that roll.
std::optional<UserScan> LoadMainData(const platform::Platform& platform,
                                     const GameSettings& settings,
                                     const std::optional<RollRecord>& roll);

// Moves the windows of the records in the scan's journal on by one day, in the file the scan
// read: puts the journal on disk, writes the changed day arrays (neighbours in one write),
// flushes the file, records the roll in RANKWELL.DAY and removes the journal; closes the file. A
// record that changed since the scan is rolled as it is now. An operator's break does not stop
// it.
void RollOverUserFile(const platform::Platform& platform, UserScan& scan);

// Closes the scan's user file in a run that does not roll, reporting a failure.
void CloseUserFile(UserScan& scan);

}  // namespace rankwell::toplist
