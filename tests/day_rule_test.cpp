// The day through the clock: runs one after the other, or piled up behind the run lock, at
// moments a fake clock gives, each case ending with every record rolled as often as the days
// (and FORCE) ask, the last roll recorded with its sequence number, the start of its run and the
// starts of the rolls before it, and the words of the last run on its console and on standard
// error.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/run.h"
#include "gamedata/file_lookup.h"
#include "support/fake_clock.h"
#include "support/fake_process.h"
#include "support/game_records.h"
#include "support/invariants.h"
#include "support/memory_file_system.h"
#include "toplist/roll_witness.h"

namespace rankwell::testing {
namespace {

using platform::LocalTime;

// kTestNow is 2026-03-14 00:05:00.
constexpr LocalTime kMorning{2026, 3, 14, 9, 30, 0};
constexpr LocalTime kNextNight{2026, 3, 15, 0, 5, 0};
constexpr LocalTime kJustBeforeMidnight{2026, 3, 14, 23, 59, 50};
constexpr LocalTime kJustAfterMidnight{2026, 3, 15, 0, 0, 10};
constexpr LocalTime kEveningBefore{2026, 3, 13, 23, 50, 0};
constexpr LocalTime kTwoDaysAhead{2026, 3, 16, 0, 5, 0};

// Shows `first` to the first look and `later` to every later one: a run that takes its day from
// any look but its first takes the wrong day.
class SteppingClock final : public platform::Clock {
 public:
  SteppingClock(LocalTime first, LocalTime later) : first_(first), later_(later) {}
  LocalTime Now() override { return looks_++ == 0 ? first_ : later_; }

 private:
  LocalTime first_;
  LocalTime later_;
  int looks_ = 0;
};

struct Ended {
  int status = -1;
  std::string console;
  std::string errors;
};

Ended RunAt(MemoryFileSystem& files, const std::vector<std::string>& arguments, LocalTime start,
            platform::BreakWatch* breaks = nullptr) {
  RecordingConsole console;
  FakeBreakWatch no_breaks;
  // Any look after the first shows the next day.
  SteppingClock clock(start, kTwoDaysAhead);
  MemoryProcess process(files);
  Ended ended;
  ended.status =
      app::RunAndReport({files, process, console, breaks ? *breaks : no_breaks, clock}, arguments);
  ended.console = console.text;
  ended.errors = console.error_text;
  return ended;
}

struct Step {
  std::vector<std::string> arguments;
  LocalTime start;
  // Started while the step before it held the run lock: it waits, and the step before runs
  // whole meanwhile.
  bool piled_up = false;
};

struct DayCase {
  const char* name;
  std::vector<Step> steps;  // the first has started at kTestNow or later
  int rolls;                // of every record, in all
  std::uint64_t last_sequence;
  LocalTime last_start;
  std::string last_line;    // the last run's line after the banner and the threshold
  std::string last_errors;  // on standard error
  // The starts of the rolls before the last that the record remembers, the latest first; the
  // roll before the first step is yesterday's.
  std::vector<LocalTime> earlier;
};

void PrintTo(const DayCase& day_case, std::ostream* out) {
  *out << day_case.name;
}

const std::vector<UserSpec> kUsers = {
    {"Ann", {10, 10, 10, 10, 10, 10, 10}, {6, 6, 6, 6, 6, 6, 6}},
    {"Bob", {1, 2, 3, 4, 5, 6, 7}, {0, 1, 0, 1, 0, 1, 0}},
};

const std::string kRolled = ScanLines(1) + kListWritten;

class DayRule : public ::testing::TestWithParam<DayCase> {};

TEST_P(DayRule, RollsOnceADayAndRecordsTheLastRoll) {
  const DayCase& day_case = GetParam();
  const Bytes users = UserFile(kUsers);
  MemoryFileSystem files;
  files.AddFile("Quizet.usr", users);
  files.AddFile("Quizet.DAT", DefaultCategoryFile());
  files.AddFile("RANKWELL.DAY", RollRecordFile(10, DaysAfter(kTestNow, -1)));

  Ended last;
  const std::vector<Step>& steps = day_case.steps;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (i + 1 < steps.size() && steps[i + 1].piled_up) continue;  // runs inside the next one
    if (!steps[i].piled_up) {
      last = RunAt(files, steps[i].arguments, steps[i].start);
    } else {
      // This run finds the run lock held, waits, and meanwhile the run before it runs whole.
      files.run_lock_busy_tries = 1;
      ScriptedBreaks breaks;
      Ended earlier;
      breaks.at_pause = [&](std::size_t pause) {
        if (pause == 0) earlier = RunAt(files, steps[i - 1].arguments, steps[i - 1].start);
        return false;
      };
      last = RunAt(files, steps[i].arguments, steps[i].start, &breaks);
      EXPECT_EQ(breaks.pauses.size(), 1u) << "the piled-up run never waited";
      EXPECT_EQ(earlier.status, 0) << earlier.console;
    }
    EXPECT_EQ(last.status, 0) << "step " << i << ": " << last.console;
  }

  Bytes expected_users = users;
  for (int i = 0; i < day_case.rolls; ++i) expected_users = RolledUserFile(expected_users);
  const auto after = files.Snapshot();
  EXPECT_TRUE(after.at("Quizet.usr") == expected_users)
      << "not every record rolled " << day_case.rolls << " time(s)";
  EXPECT_TRUE(after.at("RANKWELL.DAY") ==
              RollRecordFile(day_case.last_sequence, day_case.last_start, day_case.earlier))
      << "the last roll is not recorded as roll " << day_case.last_sequence;
  EXPECT_EQ(last.console, BannerLines(30) + day_case.last_line);
  // Then the line that ends every run in a log: what the last run did, when it started.
  const std::vector<std::string>& last_arguments = steps.back().arguments;
  // The count of the users listed, as the last run's count line gives it.
  const std::string& line = day_case.last_line;
  const std::size_t count_end = line.find(" users will be included");
  std::string listed;
  if (count_end != std::string::npos) {
    const std::size_t count_start = line.rfind('\n', count_end) + 1;
    listed = line.substr(count_start, count_end - count_start);
  }
  const std::string users_listed = listed + (listed == "1" ? " user" : " users") + " listed";
  std::string did = users_listed + "; the windows of all 2 users moved on by one day";
  if (line.find("nothing was changed") != std::string::npos) {
    did = "nothing changed: today's roll-over was done already";
  } else if (!last_arguments.empty() &&
             gamedata::SameNameIgnoringCase(last_arguments[0], "AGAIN")) {
    did = users_listed + "; no window moved (AGAIN)";
  }
  // The mode as the line names it: FORCE, or a plain run's word of its own.
  if (!last_arguments.empty() && gamedata::SameNameIgnoringCase(last_arguments[0], "FORCE")) {
    did += " (FORCE)";
  } else if (!last_arguments.empty() &&
             !gamedata::SameNameIgnoringCase(last_arguments[0], "AGAIN")) {
    did += PlainRunOf(last_arguments[0]);
  }
  const bool done = line.find("nothing was changed") != std::string::npos;
  EXPECT_EQ(last.errors, day_case.last_errors + (done ? kDoneHint : "") +
                             LogLine(did, "/srv/quizet", steps.back().start));
  for (const char* const left : {"RANKWELL.TMP", "RANKWELL.JNL", "Main.Tmp"}) {
    EXPECT_EQ(after.count(left), 0u) << left;
  }
}

// Runs a plain run started at `start` that finds the run lock held and waits; `meanwhile` runs
// while it waits, as the runs that took the lock first.
Ended RunAfterWaiting(MemoryFileSystem& files, LocalTime start,
                      const std::function<void()>& meanwhile) {
  files.run_lock_busy_tries = 1;
  ScriptedBreaks breaks;
  breaks.at_pause = [&meanwhile](std::size_t pause) {
    if (pause == 0) meanwhile();
    return false;
  };
  Ended ended = RunAt(files, {}, start, &breaks);
  EXPECT_EQ(breaks.pauses.size(), 1u) << "the piled-up run never waited";
  return ended;
}

// Ten days' runs behind one held lock, more than RANKWELL.DAY remembers: the first day's own
// roll is done, a run started by hand that morning waits, the nine nights after it pile up
// behind it and take the lock first, the latest first, and the morning's run comes last. Every
// day is rolled once: the morning's run finds its day among the rolls the witness remembers.
TEST(PiledUpRuns, MoreDaysThanTheRecordRemembersRollEachDayOnce) {
  const Bytes users = UserFile(kUsers);
  MemoryFileSystem files;
  files.AddFile("Quizet.usr", users);
  files.AddFile("Quizet.DAT", DefaultCategoryFile());
  files.AddFile("RANKWELL.DAY", RollRecordFile(10, DaysAfter(kTestNow, -1)));
  ASSERT_EQ(RunAt(files, {}, kTestNow).status, 0);
  const Ended morning = RunAfterWaiting(files, kMorning, [&files]() {
    for (int night = 9; night >= 1; --night) {
      const Ended piled = RunAfterWaiting(files, DaysAfter(kTestNow, night), [] {});
      EXPECT_EQ(piled.status, 0) << piled.console;
      EXPECT_EQ(piled.console.find("nothing was changed"), std::string::npos)
          << "night " << night << ": " << piled.console;
    }
  });
  EXPECT_EQ(morning.status, 0);
  EXPECT_EQ(morning.console, BannerLines(30) +
                                 "The last roll-over was done at 2026-03-15 00:05:00, after "
                                 "today's date; nothing was changed.\n");
  Bytes expected = users;
  for (int i = 0; i < 10; ++i) expected = RolledUserFile(expected);
  EXPECT_TRUE(files.Snapshot().at("Quizet.usr") == expected) << "not every record rolled 10 times";
}

// A run that waited while more rolls were made than the witness remembers, whose day lies among
// the forgotten ones, cannot tell whether its day is rolled: it stops, nothing changed. One that
// did not wait keeps to the record's rule.
TEST(PiledUpRuns, ADayBeyondWhatTheWitnessRemembersStopsARunThatWaited) {
  const Bytes users = UserFile(kUsers);
  MemoryFileSystem files;
  files.AddFile("Quizet.usr", users);
  files.AddFile("Quizet.DAT", DefaultCategoryFile());
  toplist::WitnessState state;
  state.last = toplist::RollRecord{900, DaysAfter(kTestNow, 600), {}, {}};
  for (int k = 1; k < 512; ++k) state.last->earlier.push_back(DaysAfter(kTestNow, 600 - k));
  state.forgotten_through = toplist::DayNumber(DaysAfter(kTestNow, 88));
  files.AddFile("RANKWELL.WIT", Concat({toplist::EncodeWitnessSlot(state, 1), Bytes(4096, 0)}));
  const DirectorySnapshot before = files.Snapshot();
  const Ended waited = RunAfterWaiting(files, kTestNow, [] {});
  EXPECT_EQ(waited.status, 100);
  EXPECT_EQ(waited.console, BannerLines(30) + "Runtime error 100 at 0018:0009.\n");
  EXPECT_EQ(
      waited.errors.rfind("rankwell: this run waited behind others, and the rolls made "
                          "meanwhile reach further back than RANKWELL.WIT remembers, so "
                          "whether 2026-03-14 is rolled cannot be told; nothing was changed. ",
                          0),
      0u)
      << waited.errors;
  EXPECT_EQ(files.Snapshot(), before);
}

const std::string kDoneAtFive = "Today's roll-over was done at 00:05:00; nothing was changed.\n";
const LocalTime kYesterday = DaysAfter(kTestNow, -1);

INSTANTIATE_TEST_SUITE_P(
    Clock, DayRule,
    ::testing::Values(
        DayCase{"TwoPlainRunsOnOneDay",
                {{{}, kTestNow}, {{}, kMorning}},
                1,
                11,
                kTestNow,
                kDoneAtFive,
                "",
                {kYesterday}},
        DayCase{"ATypoOfAgainIsAPlainRun",
                {{{}, kTestNow}, {{"agian"}, kMorning}},
                1,
                11,
                kTestNow,
                kDoneAtFive,
                "rankwell: \"agian\" is not a word of rankwell; this is an ordinary run (rankwell "
                "--help lists the words).\n",
                {kYesterday}},
        DayCase{"PlainThenForce",
                {{{}, kTestNow}, {{"FORCE"}, kMorning}},
                2,
                12,
                kMorning,
                kRolled,
                "",
                {kTestNow, kYesterday}},
        DayCase{"ForceThenPlain",
                {{{"force"}, kTestNow}, {{}, kMorning}},
                1,
                11,
                kTestNow,
                kDoneAtFive,
                "",
                {kYesterday}},
        DayCase{"PlainThenAgain",
                {{{}, kTestNow}, {{"again"}, kMorning}},
                1,
                11,
                kTestNow,
                kRolled,
                "",
                {kYesterday}},
        DayCase{"RunsOnTwoDays",
                {{{}, kTestNow}, {{}, kNextNight}},
                2,
                12,
                kNextNight,
                kRolled,
                "",
                {kTestNow, kYesterday}},
        DayCase{"RunsOnEightDaysRememberEightRolls",
                {{{}, kTestNow},
                 {{}, DaysAfter(kTestNow, 1)},
                 {{}, DaysAfter(kTestNow, 2)},
                 {{}, DaysAfter(kTestNow, 3)},
                 {{}, DaysAfter(kTestNow, 4)},
                 {{}, DaysAfter(kTestNow, 5)},
                 {{}, DaysAfter(kTestNow, 6)},
                 {{}, DaysAfter(kTestNow, 7)}},
                8,
                18,
                DaysAfter(kTestNow, 7),
                ScanLines(0) + kListWritten,  // Ann's days are gone by now
                "",
                {DaysAfter(kTestNow, 6), DaysAfter(kTestNow, 5), DaysAfter(kTestNow, 4),
                 DaysAfter(kTestNow, 3), DaysAfter(kTestNow, 2), DaysAfter(kTestNow, 1), kTestNow}},
        DayCase{"PiledUpRunsStartedOnOneDay",
                {{{}, kTestNow}, {{}, kMorning, true}},
                1,
                11,
                kTestNow,
                kDoneAtFive,
                "",
                {kYesterday}},
        DayCase{"PiledUpRunsStartedOnTwoDays",
                {{{}, kJustBeforeMidnight}, {{}, kJustAfterMidnight, true}},
                2,
                12,
                kJustAfterMidnight,
                kRolled,
                "",
                {kJustBeforeMidnight, kYesterday}},
        // The lock gives waiting runs no order: the later day's run may roll first.
        DayCase{"PiledUpRunsStartedOnTwoDaysTheLaterRollingFirst",
                {{{}, kJustAfterMidnight}, {{}, kJustBeforeMidnight, true}},
                2,
                12,
                kJustBeforeMidnight,
                kRolled,
                "",
                {kJustAfterMidnight, kYesterday}},
        DayCase{"PiledUpRunsTheLaterRollingFirstThenTheEarlierDayAgain",
                {{{}, kJustAfterMidnight}, {{}, kJustBeforeMidnight, true}, {{}, kMorning}},
                2,
                12,
                kJustBeforeMidnight,
                "Today's roll-over was done at 23:59:50; nothing was changed.\n",
                "",
                {kJustAfterMidnight, kYesterday}},
        // Today's roll was done before the clock went back over midnight: nothing to do.
        DayCase{"ClockSetBackOverMidnight",
                {{{}, kTestNow}, {{}, kEveningBefore}},
                1,
                11,
                kTestNow,
                "The last roll-over was done at 2026-03-14 00:05:00, after today's date; nothing "
                "was changed.\n",
                "",
                {kYesterday}},
        // Set back by a day to one that had no roll: it has its roll now, without a word, as a
        // run overtaken by the next day's does.
        DayCase{"ClockSetBackOneDayToADayWithoutARoll",
                {{{}, kNextNight}, {{}, kTestNow}},
                2,
                12,
                kTestNow,
                kRolled,
                "",
                {kNextNight, kYesterday}},
        DayCase{"ClockSetBackTwoDays",
                {{{}, kTwoDaysAhead}, {{}, kTestNow}},
                2,
                12,
                kTestNow,
                kRolled,
                "rankwell: the clock is set back: the last roll-over was dated 2026-03-16; rolled "
                "for 2026-03-14.\n",
                {kTwoDaysAhead, kYesterday}},
        DayCase{"ClockSetBackTwoDaysThenTheSameDayAgain",
                {{{}, kTwoDaysAhead}, {{}, kTestNow}, {{}, kMorning}},
                2,
                12,
                kTestNow,
                kDoneAtFive,
                "",
                {kTwoDaysAhead, kYesterday}},
        // A leap day between two rolls, and the first of March after it.
        DayCase{"RunsOverALeapDay",
                {{{}, LocalTime{2028, 2, 28, 0, 5, 0}},
                 {{}, LocalTime{2028, 2, 29, 0, 5, 0}},
                 {{}, LocalTime{2028, 3, 1, 0, 5, 0}},
                 {{}, LocalTime{2028, 3, 1, 22, 0, 0}}},
                3,
                13,
                LocalTime{2028, 3, 1, 0, 5, 0},
                kDoneAtFive,
                "",
                {LocalTime{2028, 2, 29, 0, 5, 0}, LocalTime{2028, 2, 28, 0, 5, 0}, kYesterday}}),
    [](const ::testing::TestParamInfo<DayCase>& param_info) {
      return std::string(param_info.param.name);
    });

// A clock that shows a moment no record of the tool's holds (past the year 9999, past what the
// record's 16 bits hold, or no date at all, as a clock that could not be read gives) is the
// clock's error: every kind of run stops before it touches a file, with the clock's own location
// and words, and leaves a record of an earlier roll and an unfinished roll's journal as they are.
TEST(WrongClock, StopsEveryRunBeforeItTouchesAFile) {
  const Bytes users = UserFile(kUsers);
  const LocalTime clocks[] = {
      {10000, 1, 1, 0, 0, 0},
      {10000, 3, 14, 0, 5, 0},
      {65536 + 2026, 3, 14, 0, 5, 0},  // stored in 16 bits, the year 2026
      {0, 0, 0, 0, 0, 0},
      {2026, 2, 30, 0, 5, 0},
  };
  for (const LocalTime& clock : clocks) {
    for (const bool unfinished : {false, true}) {
      for (const std::vector<std::string>& arguments :
           {std::vector<std::string>{}, {"AGAIN"}, {"FORCE"}}) {
        const std::string shown = FormatLocalTime(clock);
        SCOPED_TRACE(shown + (unfinished ? ", an unfinished roll" : "") + ", " +
                     (arguments.empty() ? "plain" : arguments[0]));
        MemoryFileSystem files;
        files.AddFile("Quizet.usr", users);
        files.AddFile("RANKWELL.DAY", RollRecordFile(10, kYesterday));
        if (unfinished) {
          files.AddFile("RANKWELL.JNL",
                        ReferenceJournal(kUsers.size(), JournalEntriesOf(users, {0, 1}), 11));
        }
        const auto before = files.Snapshot();
        RecordingConsole console;
        FakeBreakWatch breaks;
        FakeClock fake(clock);
        MemoryProcess process(files);
        const int status = app::RunAndReport({files, process, console, breaks, fake}, arguments);
        EXPECT_EQ(status, 199);
        EXPECT_EQ(console.text, "Runtime error 199 at 0017:0000.\n");
        std::string moment = shown;
        moment[moment.find('T')] = ' ';
        EXPECT_EQ(console.error_text,
                  "rankwell: the system clock is wrong: it shows a moment that the tool's records "
                  "cannot hold (a year past 9999, or no date at all), so the run did not begin; "
                  "nothing was changed (the system says: " +
                      moment + "). Set the system clock right, then run the same command again.\n" +
                      LogLine("stopped with Runtime error 199 at 0017:0000" +
                                  (arguments.empty() ? "" : " (" + arguments[0] + ")"),
                              "/srv/quizet", clock));
        EXPECT_EQ(files.Snapshot(), before);
      }
    }
  }
}

// The last moment a record holds is a day like any other, and the next day's run stops.
TEST(WrongClock, TheLastDayOfTheYear9999RollsAndTheNextStops) {
  const Bytes users = UserFile(kUsers);
  const LocalTime last{9999, 12, 31, 23, 59, 59};
  MemoryFileSystem files;
  files.AddFile("Quizet.usr", users);
  files.AddFile("Quizet.DAT", DefaultCategoryFile());
  files.AddFile("RANKWELL.DAY", RollRecordFile(10, kYesterday));
  Ended ended = RunAt(files, {}, last);
  EXPECT_EQ(ended.status, 0) << ended.console;
  EXPECT_EQ(ended.console, BannerLines(30) + kRolled);
  EXPECT_EQ(files.Snapshot().at("RANKWELL.DAY"), RollRecordFile(11, last, {kYesterday}));
  const auto rolled = files.Snapshot();
  ended = RunAt(files, {}, LocalTime{10000, 1, 1, 0, 0, 0});
  EXPECT_EQ(ended.status, 199);
  EXPECT_EQ(ended.console, "Runtime error 199 at 0017:0000.\n");
  EXPECT_EQ(files.Snapshot(), rolled);
}

}  // namespace
}  // namespace rankwell::testing
