// RANKWELL.DAY and what a run makes of it: a damaged record is said on standard error and taken
// as absent; an unfinished roll of today ends a plain or a FORCE run once it is finished, one of
// an earlier day lets the run go on as asked; and the built binary, on a clock the test sets,
// through the days of a week.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/expect_entries.h"
#include "support/game_dir.h"
#include "support/in_memory_run.h"
#include "support/invariants.h"

namespace rankwell::testing {
namespace {

using platform::LocalTime;

// Ann is listed (42 of 70) while her window holds her week; Bob never is.
const std::vector<UserSpec> kUsers = {
    {"Ann", {10, 10, 10, 10, 10, 10, 10}, {6, 6, 6, 6, 6, 6, 6}},
    {"Bob", {1, 2, 3, 4, 5, 6, 7}, {0, 1, 0, 1, 0, 1, 0}},
};
const LocalTime kYesterday = DaysAfter(kTestNow, -1);
// The record named as the directory spells it.
std::string Damaged(const std::string& spelled = "RANKWELL.DAY") {
  return "rankwell: " + spelled +
         " is damaged; the day of the last roll-over is taken as unknown.\n";
}

Bytes Rolled(int times) {
  Bytes users = UserFile(kUsers);
  for (int i = 0; i < times; ++i) users = RolledUserFile(users);
  return users;
}

struct DamageCase {
  const char* name;
  std::function<Bytes()> record;
};

// A record of today that a run cannot trust counts as none: it says so, rolls (so that a damaged
// record never stops the rolls) and writes a sound record of its own.
TEST(DamagedRollRecord, IsSaidOnStandardErrorAndTakenAsAbsent) {
  const Bytes today = RollRecordFile(5, kTestNow);
  const auto changed = [&today](std::size_t at, std::uint8_t value) {
    Bytes bytes = today;
    bytes[at] = value;
    return bytes;
  };
  const DamageCase cases[] = {
      {"empty", [] { return Bytes{}; }},
      {"cut short", [&] { return Head(today, 27); }},
      {"a byte too many",
       [&] {
         return Concat({today, Bytes{0}});
       }},
      {"a flipped bit in the day", [&] { return changed(19, today[19] ^ 0x01); }},
      {"a flipped bit in the checksum", [&] { return changed(27, today[27] ^ 0x80); }},
      {"another magic", [&] { return changed(0, 'X'); }},
      {"another version", [&] { return changed(4, 2); }},
      {"no roll remembered", [&] { return changed(6, 0); }},
      {"an impossible date with a right checksum",
       [] {
         return RollRecordFile(5, LocalTime{2026, 2, 30, 0, 5, 0});
       }},
      {"an hour past the day with a right checksum",
       [] {
         return RollRecordFile(5, LocalTime{2026, 3, 14, 24, 0, 0});
       }},
      {"nine rolls remembered",
       [] {
         return RollRecordFile(
             5, kTestNow,
             {kTestNow, kTestNow, kTestNow, kTestNow, kTestNow, kTestNow, kTestNow, kTestNow});
       }},
      {"the journal's magic", [] { return Text("RWJNL\r\n\x1A"); }},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem files;
    files.AddFile("Quizet.usr", UserFile(kUsers));
    files.AddFile("Quizet.DAT", DefaultCategoryFile());
    files.AddFile("rankwell.day", c.record());
    const DirectorySnapshot before = files.Snapshot();

    const InMemoryRun run = RunInMemory(files, {});

    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.console, CompleteRun(30, 1));
    EXPECT_EQ(run.errors, Damaged("rankwell.day") + RolledLogLine(1, 2));
    // The first roll recorded, under the spelling the directory had.
    ExpectEntries(run.after, {{"Quizet.usr", Rolled(1)},
                              {"Quizet.DAT", DefaultCategoryFile()},
                              {"WEEKLY.DAT", WeeklyEntryRecord("Ann", 70, 42)},
                              {"rankwell.day", RollRecordFile(1)}});
    const auto problems = CheckInvariants(before, run.after, {}, {run.status, 0, run.console});
    EXPECT_TRUE(problems.empty()) << Joined(problems);
  }
}

// AGAIN reads the record too: a damaged one is said, and left as it is.
TEST(DamagedRollRecord, AgainSaysSoAndLeavesIt) {
  MemoryFileSystem files;
  files.AddFile("Quizet.usr", UserFile(kUsers));
  files.AddFile("RANKWELL.DAY", Bytes(28, 0xEE));
  const InMemoryRun run = RunInMemory(files, {"AGAIN"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.errors, Damaged() + LogLine("1 user listed; no window moved (AGAIN)"));
  EXPECT_EQ(run.after.at("Quizet.usr"), UserFile(kUsers));
  EXPECT_EQ(run.after.at("RANKWELL.DAY"), Bytes(28, 0xEE));
}

// A record that cannot be replaced stops the run before anything is written: a directory in its
// place is no record of a day, and the run cannot know whether today is rolled.
TEST(UnwritableRollRecord, StopsTheRunBeforeTheList) {
  MemoryFileSystem files;
  files.AddFile("Quizet.usr", UserFile(kUsers));
  files.AddFile("Quizet.DAT", DefaultCategoryFile());
  files.AddDirectory("RANKWELL.DAY");
  const DirectorySnapshot before = files.Snapshot();

  const InMemoryRun run = RunInMemory(files, {});

  EXPECT_EQ(run.status, 5);
  EXPECT_EQ(run.console, BannerLines(30) + "Runtime error 005 at 0016:0008.\n");
  EXPECT_EQ(run.after, before);
  const auto problems = CheckInvariants(before, run.after, {}, {run.status, 0, run.console});
  EXPECT_TRUE(problems.empty()) << Joined(problems);
}

struct UnfinishedCase {
  const char* name;
  LocalTime roll_started;  // of the unfinished roll
  std::vector<std::string> arguments;
  int rolls;  // in all, the unfinished one included
  std::string after_finishing;
  std::string logged;  // what the log line says the run did
  bool list_written;
  Bytes record;
};

void PrintTo(const UnfinishedCase& c, std::ostream* out) {
  *out << c.name;
}

class UnfinishedRoll : public ::testing::TestWithParam<UnfinishedCase> {};

// The roll was cut halfway (Ann rolled, Bob not) after its run had written its list; the record
// holds the roll before it, of the day before.
TEST_P(UnfinishedRoll, OfTodayEndsAPlainOrForceRunAndOfAnEarlierDayLetsItGoOn) {
  const UnfinishedCase& c = GetParam();
  const Bytes users = UserFile(kUsers);
  const Bytes half =
      Concat({Head(RolledUserFile(users), 485), Bytes(users.begin() + 485, users.end())});
  const Bytes its_list = WeeklyEntryRecord("Ann", 70, 42);
  MemoryFileSystem files;
  files.AddFile("Quizet.usr", half);
  files.AddFile("Quizet.DAT", DefaultCategoryFile());
  files.AddFile("WEEKLY.DAT", its_list);
  files.AddFile("RANKWELL.DAY", RollRecordFile(8, DaysAfter(c.roll_started, -1)));
  files.AddFile("RANKWELL.JNL",
                ReferenceJournal(2, JournalEntriesOf(users, {0, 1}), 9, c.roll_started));
  const DirectorySnapshot before = files.Snapshot();

  const InMemoryRun run = RunInMemory(files, c.arguments);

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.errors, LogLine(c.logged));
  EXPECT_EQ(run.console,
            BannerLines(30) + "Finishing the last roll-over...Done!\n" + c.after_finishing);
  Entries expected = {{"Quizet.usr", Rolled(c.rolls)},
                      {"Quizet.DAT", DefaultCategoryFile()},
                      {"WEEKLY.DAT", its_list},
                      {"RANKWELL.DAY", c.record}};
  // Ann's week after one roll: 60 asked, 36 answered.
  if (c.list_written) expected["WEEKLY.DAT"] = WeeklyEntryRecord("Ann", 60, 36);
  ExpectEntries(run.after, expected);
  const auto problems = CheckInvariants(before, run.after, c.arguments,
                                        {run.status, 0, run.console, false, kTestNow});
  EXPECT_TRUE(problems.empty()) << Joined(problems);
}

const LocalTime kThisMorning{2026, 3, 14, 0, 1, 2};
const std::string kNowComplete =
    "Today's roll-over, begun at 00:01:02, is now complete; nothing more was changed.\n";
const std::string kFinishedToday = "today's unfinished roll-over finished; nothing more changed";
const std::string kListedAgain = "1 user listed; no window moved (AGAIN)";
const std::string kListedRolled = "1 user listed; the windows of all 2 users moved on by one day";

INSTANTIATE_TEST_SUITE_P(
    Table, UnfinishedRoll,
    ::testing::Values(
        UnfinishedCase{"OfTodayThenPlain",
                       kThisMorning,
                       {},
                       1,
                       kNowComplete,
                       kFinishedToday,
                       false,
                       RollRecordFile(9, kThisMorning, {DaysAfter(kThisMorning, -1)})},
        // FORCE run again after its own failure rolls once, too.
        UnfinishedCase{"OfTodayThenForce",
                       kThisMorning,
                       {"FORCE"},
                       1,
                       kNowComplete,
                       kFinishedToday + " (FORCE)",
                       false,
                       RollRecordFile(9, kThisMorning, {DaysAfter(kThisMorning, -1)})},
        UnfinishedCase{"OfTodayThenAgain",
                       kThisMorning,
                       {"again"},
                       1,
                       ScanLines(1) + kListWritten,
                       kListedAgain,
                       true,
                       RollRecordFile(9, kThisMorning, {DaysAfter(kThisMorning, -1)})},
        // Yesterday's roll finished, then today's made: two in all.
        UnfinishedCase{"OfYesterdayThenPlain",
                       kYesterday,
                       {},
                       2,
                       ScanLines(1) + kListWritten,
                       kListedRolled,
                       true,
                       RollRecordFile(10, kTestNow, {kYesterday, DaysAfter(kTestNow, -2)})},
        UnfinishedCase{"OfYesterdayThenAgain",
                       kYesterday,
                       {"AGAIN"},
                       1,
                       ScanLines(1) + kListWritten,
                       kListedAgain,
                       true,
                       RollRecordFile(9, kYesterday, {DaysAfter(kTestNow, -2)})}),
    [](const ::testing::TestParamInfo<UnfinishedCase>& param_info) {
      return std::string(param_info.param.name);
    });

// The binary that ships but for its clock, through a week in one directory: every line on both
// outputs and every file after each run.
TEST(RollRecordEndToEnd, ADayAtATimeWhateverIsRunAndWhenever) {
  struct Run {
    std::vector<std::string> arguments;
    LocalTime now;
    int rolls;  // in all, after this run
    std::string output;
    std::string errors;  // before the log line
    std::string logged;  // what the log line says the run did
  };
  // Cy stays listed through five rolls.
  const std::vector<UserSpec> users = {
      {"Cy", {20, 20, 20, 20, 20, 20, 20}, {16, 16, 16, 16, 16, 16, 16}}};
  const auto rolled = [&users](int times) {
    Bytes file = UserFile(users);
    for (int i = 0; i < times; ++i) file = RolledUserFile(file);
    return file;
  };
  const LocalTime kEvening{2026, 3, 14, 21, 30, 0};
  const LocalTime kTomorrow = DaysAfter(kTestNow, 1);
  const LocalTime kFourDaysOn = DaysAfter(kTestNow, 4);
  const std::string kRolls = CompleteRun(30, 1);
  const std::string kDone =
      BannerLines(30) + "Today's roll-over was done at 00:05:00; nothing was changed.\n";
  const std::string kRolled = "1 user listed; the windows of all 1 user moved on by one day";
  const std::string kNothing = "nothing changed: today's roll-over was done already";
  const std::vector<Run> runs = {
      {{}, kTestNow, 1, kRolls, "", kRolled},
      {{}, kEvening, 1, kDone, kDoneHint, kNothing},
      {{"Force"}, kEvening, 2, kRolls, "", kRolled + " (FORCE)"},
      {{"AGAIN"}, kEvening, 2, kRolls, "", "1 user listed; no window moved (AGAIN)"},
      {{}, kTomorrow, 3, kRolls, "", kRolled},
      // The clock jumps ahead, then back to where it was: the rolls go on, and the jump is told.
      {{}, kFourDaysOn, 4, kRolls, "", kRolled},
      {{},
       DaysAfter(kTomorrow, 1),
       5,
       kRolls,
       "rankwell: the clock is set back: the last roll-over was dated 2026-03-18; rolled for "
       "2026-03-16.\n",
       kRolled},
      {{}, DaysAfter(kTomorrow, 1), 5, kDone, kDoneHint, kNothing},
      // Back once more, to a day whose roll is remembered.
      {{},
       kTomorrow,
       5,
       BannerLines(30) + "The last roll-over was done at 2026-03-16 00:05:00, after today's "
                         "date; nothing was changed.\n",
       kDoneHint,
       kNothing},
  };
  TempDir dir;
  dir.Write("Quizet.usr", UserFile(users));
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const Run& run = runs[i];
    SCOPED_TRACE("run " + std::to_string(i) + " at " + FormatLocalTime(run.now));
    const DirectorySnapshot before = dir.Snapshot();
    const RunResult result = RunRankwell(dir.path(), run.arguments, At(run.now));
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.output, run.output);
    EXPECT_EQ(result.error_output, run.errors + LogLine(run.logged, dir.path(), run.now));
    const DirectorySnapshot after = dir.Snapshot();
    EXPECT_TRUE(after.at("Quizet.usr") == rolled(run.rolls));
    const auto problems = CheckInvariants(before, after, run.arguments,
                                          {result.exit_status, 0, result.output, false, run.now});
    EXPECT_TRUE(problems.empty()) << Joined(problems);
  }
  // Every roll is numbered and remembered, the latest first; the list is the last roll's.
  ExpectEntries(dir,
                {{"Quizet.usr", rolled(5)},
                 {"Quizet.DAT", DefaultCategoryFile()},
                 {"WEEKLY.DAT", WeeklyEntryRecord("Cy", 60, 48)},
                 {"RANKWELL.DAY", RollRecordFile(5, DaysAfter(kTomorrow, 1),
                                                 {kFourDaysOn, kTomorrow, kEvening, kTestNow})}});
}

// A clock past the year 9999 through the binary: the clock's error, every file as it was, and the
// next run on a right clock rolls as if nothing had happened.
TEST(RollRecordEndToEnd, AClockPastTheYear9999IsTheClocksError) {
  TempDir dir;
  dir.Write("Quizet.usr", UserFile(kUsers));
  dir.Write("Quizet.DAT", DefaultCategoryFile());
  dir.Write("RANKWELL.DAY", RollRecordFile(4, kYesterday));
  const DirectorySnapshot before = dir.Snapshot();
  const LocalTime wrong{10000, 3, 14, 0, 5, 0};
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, {"AGAIN"}, {"FORCE"}}) {
    SCOPED_TRACE(arguments.empty() ? "plain" : arguments[0]);
    const RunResult result = RunRankwell(dir.path(), arguments, At(wrong));
    EXPECT_EQ(result.exit_status, 199);
    EXPECT_EQ(result.output, "Runtime error 199 at 0017:0000.\n");
    EXPECT_EQ(result.error_output,
              "rankwell: the system clock is wrong: it shows a moment that the tool's records "
              "cannot hold (a year past 9999, or no date at all), so the run did not begin; "
              "nothing was changed (the system says: 10000-03-14 00:05:00). Set the system clock "
              "right, then run the same command again.\n" +
                  LogLine("stopped with Runtime error 199 at 0017:0000" + ModeSaid(arguments),
                          dir.path(), wrong));
    ExpectEntries(dir, before);
  }
  const RunResult mended = RunRankwell(dir.path(), {});
  EXPECT_EQ(mended.exit_status, 0) << mended.output;
  EXPECT_EQ(mended.output, CompleteRun(30, 1));
  EXPECT_EQ(dir.Read("Quizet.usr"), Rolled(1));
  EXPECT_EQ(dir.Read("RANKWELL.DAY"), RollRecordFile(5, kTestNow, {kYesterday}));
}

}  // namespace
}  // namespace rankwell::testing
