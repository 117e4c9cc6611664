// Test support: fixture records built byte by byte from the tests' own copy of the game's layouts
// (independently of the tool's encoders), and the console lines every run begins with.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "support/fake_clock.h"

namespace rankwell::testing {

using Bytes = std::vector<std::uint8_t>;
using Days = std::array<std::uint16_t, 7>;  // oldest day first, current day last

Bytes SettingsRecord(std::uint16_t min_questions, std::uint8_t direct_screen_writes = 1);

struct UserSpec {
  std::string name;
  Days asked{};
  Days answered{};
};
// Just over two blocks of the roll (4,400 users), so that a failure or a cut can fall between two
// of its writes. Every 97th user is listed; the others' counts begin at `lowest_count`, so that
// with 0 a third of the windows are zeros and are neither journalled nor written.
std::vector<UserSpec> UsersOverTwoBlocks(std::uint16_t lowest_count);
// 140,000 users (68 MB), more than one 64 MiB stretch of the roll, so that the roll puts a
// progress mark in its journal; only those around the stretch's end and at the file's two ends
// have played, so that the roll writes little.
std::vector<UserSpec> UsersPastAStretch();
// A category file of the game's own, "Films" and values that are none of the defaults.
std::vector<std::uint8_t> FilmsCategoryFile();
// A week's total spread over the seven days, the remainder on the current day.
Days Spread(std::uint32_t total);
// The days added up, without the cut to 16 bits that the game's own fields would make.
std::uint32_t WeekSum(const Days& days);
// Ten questions asked each day, `per_day` answered each day.
UserSpec Player(const std::string& name, std::uint16_t per_day);
// Bytes that are not name or days get a pattern that depends on `seed`, so that a tool touching
// them shows up.
Bytes UserRecord(const UserSpec& user, std::uint8_t seed = 0);
Bytes UserFile(const std::vector<UserSpec>& users);
// What a rolling run must make of the record at `record`: both day arrays moved on by one day.
Bytes RolledUserRecord(const std::uint8_t* record);
Bytes RolledUserFile(const Bytes& file);
// The game's plays on a record: questions asked and answered today, which the game adds to the
// current day of each array, as it does between a cut roll and the run that finishes it.
struct Plays {
  std::uint64_t record = 0;
  std::uint16_t asked = 0;
  std::uint16_t answered = 0;
};
// `file` with the plays added, each to its record's current days.
Bytes WithPlays(Bytes file, const std::vector<Plays>& plays);
// Plays on about one record in `every` of `file`, a few questions each. Records whose day arrays
// hold a sector boundary are left out: where a cut write left one torn there and the game then
// played on it, the finish may read the cut's bytes under the current day one way or the other
// (the finish's own tests show which), and these plays are for the tables that check what one
// complete run leaves; so are windows of equal days, which the finish takes for rolled.
std::vector<Plays> PlaysOnSomeRecords(const Bytes& file, std::uint64_t every);

Bytes WeeklyEntryRecord(const std::string& name, std::uint32_t asked, std::uint32_t answered);
// The list's entry for `user`, with the week's sums.
Bytes WeeklyEntryOf(const UserSpec& user);
Bytes DefaultCategoryFile();
// RANKWELL.DAY as a run that made the roll numbered `sequence`, started at `started`, writes it,
// remembering the start moments of the rolls before it (the latest first).
Bytes RollRecordFile(std::uint64_t sequence, const platform::LocalTime& started = kTestNow,
                     const std::vector<platform::LocalTime>& earlier = {});
// The moment `days` days after (or before) `moment`, at the same time of day.
platform::LocalTime DaysAfter(const platform::LocalTime& moment, int days);

Bytes Concat(const std::vector<Bytes>& parts);
// The first `length` bytes.
Bytes Head(const Bytes& bytes, std::size_t length);
// The bytes of a text, for a file that holds one.
Bytes Text(const std::string& text);

// --- the console lines of a run, in the order a run shows them ---------------------------------

// Up to and including the threshold line.
std::string BannerLines(unsigned min_questions);

// The line a run ends with on standard error when that is a log, as an in-memory run's is
// (whose directory is /srv/quizet) and a run of the binary's in a pipe: when the run started,
// where, and what it did.
std::string LogLine(const std::string& what, const std::string& directory = "/srv/quizet",
                    const platform::LocalTime& started = kTestNow);
// The log line of a complete rolling run.
std::string RolledLogLine(std::size_t listed, std::size_t users,
                          const std::string& directory = "/srv/quizet",
                          const platform::LocalTime& started = kTestNow);
// The same of a FORCE run, which the line names.
std::string ForcedLogLine(std::size_t listed, std::size_t users,
                          const std::string& directory = "/srv/quizet",
                          const platform::LocalTime& started = kTestNow);
// What a plain run whose first word is no word of the tool's says of it: the line on standard
// error after the banner, and what the log line adds after what the run did.
std::string UnknownWordLine(const std::string& word);
std::string PlainRunOf(const std::string& word);
// What the log line adds for a run given one of {}, {"AGAIN"} and {"FORCE"}: nothing, " (AGAIN)"
// or " (FORCE)" (a list built again says AGAIN already).
std::string ModeSaid(const std::vector<std::string>& arguments);
// On standard error after the line of a run whose day is rolled already: the way on.
inline const std::string kDoneHint =
    "rankwell: FORCE rolls over once more all the same, to catch up a missed day; AGAIN builds the "
    "list again and moves no window.\n";
// The scan when there is no user file to scan.
inline const std::string kNoUserFile =
    "Loading Main Data..ERROR Quizet.USR File Not found in current directory!\n";
std::string CountLine(std::size_t listed);
// A scan that found `listed` users, and the ranking after it.
std::string ScanLines(std::size_t listed);
inline const std::string kListWritten = "Writing data to file..Done!\n";
// Every line of a run that lists `listed` users, from the banner to the list written.
std::string CompleteRun(unsigned min_questions, std::size_t listed);

}  // namespace rankwell::testing
