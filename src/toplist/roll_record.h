// The roll record, RANKWELL.DAY: the tool's own note of the last roll it completed, its sequence
// number and the moment its run began, and the moments of the few rolls before it. It is what
// tells a run whether today's roll is done, so that running the tool again on the same day, for
// whatever reason, never moves a window twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gamedata/directory_listing.h"
#include "gamedata/file_replacement.h"
#include "gamedata/record_file.h"
#include "gamedata/run_error.h"
#include "platform/break_watch.h"
#include "platform/clock.h"
#include "platform/file_system.h"

namespace rankwell::toplist {

// How many rolls a record remembers, the last one included. Runs that waited behind a held lock
// take it in no set order, so a run may find the roll of a later day made before its own: the
// days of the rolls before the last tell whether its day is rolled. Eight covers a week of runs
// piled up behind one lock, and FORCE runs among them.
inline constexpr std::size_t kRollsRemembered = 8;
// How many the roll witness (toplist/roll_witness) remembers, the last one included: well over a
// year of nights, so that a pile of runs of any length a lock can hold is told apart.
inline constexpr std::size_t kWitnessRolls = 512;

struct RollRecord {
  // 1 for the first roll ever recorded, one more for each roll since.
  std::uint64_t sequence = 0;
  // When the run that made the roll began; its date is the roll's day.
  platform::LocalTime started;
  // When the runs of the rolls before it began, the latest first, at most kWitnessRolls - 1;
  // RANKWELL.DAY keeps the first kRollsRemembered - 1 of them.
  std::vector<platform::LocalTime> earlier;
  // Which of the rolls remembered FORCE made, in the order of their moments: the first is the
  // roll of `started`, the next that of earlier[0], and so on. Only the witness keeps them
  // (RANKWELL.DAY has no room), so it may end before the moments do: a roll beyond its end, or
  // one that only RANKWELL.DAY knows, is not known to be forced.
  std::vector<bool> forced;
};

// Whether the record tells that its roll number `k` (0 the last, k the roll of earlier[k - 1])
// was made by FORCE.
bool WasForced(const RollRecord& record, std::size_t k);

// The record of a roll numbered `sequence` whose run began at `started`, made after `last`;
// `forced` when the run was a FORCE run.
RollRecord NextRollRecord(const std::optional<RollRecord>& last, std::uint64_t sequence,
                          const platform::LocalTime& started, bool forced = false);

// 28 bytes for a record of one roll, 8 more for each earlier one, up to kRollsRemembered.
std::vector<std::uint8_t> EncodeRollRecord(const RollRecord& record);
// Nothing unless the bytes are a whole record of this layout and version, its checksum right and
// its moments ones that a clock can show.
std::optional<RollRecord> DecodeRollRecord(const std::uint8_t* bytes, std::size_t size);

// A moment in the tool's own files: year (16 bits), month, day, hour, minute, second, 7 bytes.
inline constexpr std::size_t kMomentSize = 7;
// The last year of a moment that a run records: four digits, as the dates the tool shows have.
// The field holds more, but a clock past it is wrong, and one past 65535 would wrap.
inline constexpr int kLatestYear = 9999;
// Whether a run may record `moment`: a day of the calendar from year 1 to kLatestYear, and a
// time of day.
bool IsRecordableMoment(const platform::LocalTime& moment);
// What a run stops with, before anything else, when its clock shows a moment that is not
// recordable (a year past 9999, or no date at all): the clock's error, not a record's, and no
// roll may be recorded or judged by it.
gamedata::RunError ClockError(const platform::LocalTime& now);
void EncodeMoment(const platform::LocalTime& moment, std::uint8_t* bytes);
// Nothing for a moment that no calendar has.
std::optional<platform::LocalTime> DecodeMoment(const std::uint8_t* bytes);

// What the game directory holds under the record's name.
struct StoredRollRecord {
  enum class State { kAbsent, kDamaged, kPresent } state = State::kAbsent;
  RollRecord record;  // when present
};

// Reads RANKWELL.DAY (any letter case). A link of its name (whoever made it) or an entry that is
// not a regular file ends the run (gamedata/own_file.h), and so does a file that cannot be read;
// a regular file that is not a whole record of this layout is damaged.
StoredRollRecord ReadRollRecord(platform::FileSystem& files, gamedata::DirectoryListing& listing);

// Puts a record in place of the previous one, whole or not at all, and makes it durable. Made
// before the roll that it records begins, so that a record that cannot be replaced (a directory
// in its place, a file or a directory the run may not write) stops the run before any window
// moves, not once the roll is done and cannot be recorded.
class RollRecordWriter {
 public:
  // `breaks` ends a wait for a record that another program holds open.
  RollRecordWriter(platform::FileSystem& files, gamedata::DirectoryListing& listing,
                   platform::BreakWatch& breaks);
  // Once.
  void Write(const RollRecord& record);

 private:
  gamedata::FileReplacement replacement_;
};

// The same in one step, where nothing waits between the two.
void WriteRollRecord(platform::FileSystem& files, gamedata::DirectoryListing& listing,
                     platform::BreakWatch& breaks, const RollRecord& record);

// Days since 1970-01-01 of the moment's date, in the proleptic Gregorian calendar.
std::int64_t DayNumber(const platform::LocalTime& moment);
// The first moment of the day numbered so.
platform::LocalTime MidnightOfDay(std::int64_t day);

// "HH:MM:SS" and "YYYY-MM-DD".
std::string TimeOfDayText(const platform::LocalTime& moment);
std::string DateText(const platform::LocalTime& moment);

}  // namespace rankwell::toplist
