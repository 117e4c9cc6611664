// The day rule on its own: one table of what a run knows (its mode, the rolls remembered, a roll
// it has just finished, how far back it may look and its clock) against what it decides. The
// runs that act on these decisions are in day_rule_test.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "toplist/day_rule.h"
#include "toplist/roll_record.h"

namespace rankwell::testing {
namespace {

using platform::LocalTime;
using toplist::DayVerdict;
using toplist::RunMode;

// A moment of March 2026; the runs of the table start on the 14th unless they say otherwise.
constexpr LocalTime March(int day, int hour = 0, int minute = 5, int second = 0) {
  return {2026, 3, day, hour, minute, second};
}
constexpr LocalTime kTonight = March(14);

// The last roll, numbered 40, begun at `started`, and the rolls before it, the latest first.
std::optional<toplist::RollRecord> Rolls(LocalTime started, std::vector<LocalTime> earlier = {}) {
  toplist::RollRecord record;
  record.sequence = 40;
  record.started = started;
  record.earlier = std::move(earlier);
  return record;
}

// The rolls of the days from `from` down to `down_to`, one each, at five past midnight: what a
// pile of runs behind the lock leaves when later days roll first.
std::vector<LocalTime> Days(int from, int down_to) {
  std::vector<LocalTime> days;
  for (int day = from; day >= down_to; --day) days.push_back(March(day));
  return days;
}

std::int64_t DayOf(LocalTime moment) {
  return toplist::DayNumber(moment);
}

toplist::LookBack Waited(std::optional<std::int64_t> forgotten_through = std::nullopt) {
  return {true, forgotten_through};
}
toplist::LookBack NotWaited(std::optional<std::int64_t> forgotten_through = std::nullopt) {
  return {false, forgotten_through};
}

std::string Text(const LocalTime& moment) {
  return toplist::DateText(moment) + " " + toplist::TimeOfDayText(moment);
}

// One row: what the run knows, then what it must decide.
struct Case {
  explicit Case(std::string case_name) : name(std::move(case_name)) {}
  Case& Mode(RunMode run_mode) {
    mode = run_mode;
    return *this;
  }
  Case& Last(std::optional<toplist::RollRecord> rolls) {
    last = std::move(rolls);
    return *this;
  }
  Case& Finished(LocalTime began) {
    finished = began;
    return *this;
  }
  Case& LookingBack(toplist::LookBack how) {
    look_back = how;
    return *this;
  }
  Case& At(LocalTime clock) {
    now = clock;
    return *this;
  }
  Case& Decides(DayVerdict decided, std::optional<LocalTime> of = std::nullopt) {
    verdict = decided;
    moment = of;
    return *this;
  }
  Case& LastAfterToday() {
    last_after_today = true;
    return *this;
  }
  Case& ClockSetBack(LocalTime last_roll) {
    clock_set_back = last_roll;
    return *this;
  }
  Case& NoRollKnown() {
    no_roll_known = true;
    return *this;
  }

  std::string name;
  RunMode mode = RunMode::kPlain;
  std::optional<toplist::RollRecord> last;
  std::optional<LocalTime> finished;
  toplist::LookBack look_back;
  LocalTime now = kTonight;

  DayVerdict verdict = DayVerdict::kRoll;
  // For the verdicts that name a roll: its moment.
  std::optional<LocalTime> moment;
  bool last_after_today = false;
  std::optional<LocalTime> clock_set_back;
  bool no_roll_known = false;
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

class DayDecision : public ::testing::TestWithParam<Case> {};

TEST_P(DayDecision, DecidesAsTheRuleSays) {
  const Case& c = GetParam();
  const toplist::DayDecision decision =
      toplist::DecideDay(c.mode, c.last, c.finished, c.look_back, c.now);
  EXPECT_EQ(decision.verdict, c.verdict);
  if (c.moment) {
    EXPECT_EQ(Text(decision.moment), Text(*c.moment));
  }
  EXPECT_EQ(decision.last_after_today, c.last_after_today);
  EXPECT_EQ(decision.clock_set_back.has_value(), c.clock_set_back.has_value());
  if (c.clock_set_back && decision.clock_set_back) {
    EXPECT_EQ(Text(*decision.clock_set_back), Text(*c.clock_set_back));
  }
  EXPECT_EQ(decision.no_roll_known, c.no_roll_known);
  // Only a roll plans a record: numbered after the last, begun now, forced for FORCE, with the
  // last roll as the latest of those before it.
  ASSERT_EQ(decision.roll.has_value(), c.verdict == DayVerdict::kRoll);
  if (!decision.roll) return;
  EXPECT_EQ(decision.roll->sequence, c.last ? c.last->sequence + 1 : 1);
  EXPECT_EQ(Text(decision.roll->started), Text(c.now));
  EXPECT_EQ(toplist::WasForced(*decision.roll, 0), c.mode == RunMode::kForce);
  if (c.last) {
    ASSERT_FALSE(decision.roll->earlier.empty());
    EXPECT_EQ(Text(decision.roll->earlier.front()), Text(c.last->started));
  } else {
    EXPECT_TRUE(decision.roll->earlier.empty());
  }
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  const auto add = [&cases](const Case& c) { cases.push_back(c); };

  // The modes, with no roll known and with today's done.
  add(Case("FirstRunRollsAsAFirstRun").Decides(DayVerdict::kRoll).NoRollKnown());
  add(Case("FirstForceRunRollsWithoutTheFirstRunsWord")
          .Mode(RunMode::kForce)
          .Decides(DayVerdict::kRoll));
  add(Case("FirstAgainRunOnlyLists").Mode(RunMode::kAgain).Decides(DayVerdict::kListOnly));
  add(Case("YesterdaysRollLeavesTodayToRoll").Last(Rolls(March(13))).Decides(DayVerdict::kRoll));
  add(Case("TodaysRollIsDone")
          .Last(Rolls(March(14, 0, 1)))
          .Decides(DayVerdict::kDoneToday, March(14, 0, 1)));
  add(Case("ForceRollsWhenTodaysIsDone")
          .Mode(RunMode::kForce)
          .Last(Rolls(March(14, 0, 1)))
          .Decides(DayVerdict::kRoll));
  add(Case("AgainOnlyListsWhenTodaysIsNotDone")
          .Mode(RunMode::kAgain)
          .Last(Rolls(March(13)))
          .Decides(DayVerdict::kListOnly));
  add(Case("ForceRollsEvenOnARollDatedAfterToday")
          .Mode(RunMode::kForce)
          .Last(Rolls(March(16), {March(14)}))
          .Decides(DayVerdict::kRoll)
          .LastAfterToday());

  // Midnight: the date decides, not the hours between.
  add(Case("ASecondBeforeMidnightIsYesterday")
          .Last(Rolls(March(13, 23, 59, 59)))
          .At(March(14, 0, 0, 0))
          .Decides(DayVerdict::kRoll));
  add(Case("MidnightAndASecondBeforeTheNextAreOneDay")
          .Last(Rolls(March(14, 0, 0, 0)))
          .At(March(14, 23, 59, 59))
          .Decides(DayVerdict::kDoneToday, March(14, 0, 0, 0)));

  // Today's roll among the earlier ones: a later day rolled first, or the clock set back.
  add(Case("TodaysRollBehindOneDatedAfterTodayIsDone")
          .Last(Rolls(March(15), {March(14, 0, 2)}))
          .Decides(DayVerdict::kDatedAfterToday, March(15))
          .LastAfterToday());
  add(Case("TodaysRollBehindYesterdaysIsDone")
          .Last(Rolls(March(13), {March(14, 0, 2)}))
          .Decides(DayVerdict::kDoneToday, March(14, 0, 2)));
  add(Case("TheEighthRollRememberedIsLookedAt")
          .Last(Rolls(March(21), Days(20, 14)))
          .Decides(DayVerdict::kDatedAfterToday, March(21))
          .LastAfterToday());
  add(Case("TheNinthIsBeyondARunThatDidNotWait")
          .Last(Rolls(March(22), Days(21, 14)))
          .Decides(DayVerdict::kRoll)
          .LastAfterToday()
          .ClockSetBack(March(22)));
  add(Case("TheNinthIsLookedAtByARunThatWaited")
          .Last(Rolls(March(22), Days(21, 14)))
          .LookingBack(Waited())
          .Decides(DayVerdict::kDatedAfterToday, March(22))
          .LastAfterToday());

  // A clock set back: a day behind is no more than a run overtaken at midnight, two are told.
  add(Case("ARollADayAheadRollsWithoutAWord")
          .Last(Rolls(March(15, 0, 0, 10)))
          .At(March(14, 23, 59, 50))
          .Decides(DayVerdict::kRoll)
          .LastAfterToday());
  add(Case("ARollTwoDaysAheadRollsAndTellsTheClockIsSetBack")
          .Last(Rolls(March(16)))
          .Decides(DayVerdict::kRoll)
          .LastAfterToday()
          .ClockSetBack(March(16)));
  add(Case("ARollTwoDaysAheadJustAfterMidnightIsStillTwoDays")
          .Last(Rolls(March(16, 0, 0, 0)))
          .At(March(14, 23, 59, 59))
          .Decides(DayVerdict::kRoll)
          .LastAfterToday()
          .ClockSetBack(March(16, 0, 0, 0)));
  add(Case("ARunThatWaitedIsNotTwoDaysBehindItsClock")
          .Last(Rolls(March(16)))
          .LookingBack(Waited())
          .Decides(DayVerdict::kRoll)
          .LastAfterToday());
  add(Case("ForceTellsNoClockSetBack")
          .Mode(RunMode::kForce)
          .Last(Rolls(March(16)))
          .Decides(DayVerdict::kRoll)
          .LastAfterToday());

  // A roll just finished, that a stopped run left.
  add(Case("TodaysRollJustFinishedEndsThePlainRun")
          .Last(Rolls(March(14, 0, 1)))
          .Finished(March(14, 0, 1))
          .Decides(DayVerdict::kFinishedToday, March(14, 0, 1)));
  add(Case("TodaysRollJustFinishedEndsTheForceRun")
          .Mode(RunMode::kForce)
          .Last(Rolls(March(14, 0, 1)))
          .Finished(March(14, 0, 1))
          .Decides(DayVerdict::kFinishedToday, March(14, 0, 1)));
  add(Case("TodaysRollJustFinishedLeavesAgainToList")
          .Mode(RunMode::kAgain)
          .Last(Rolls(March(14, 0, 1)))
          .Finished(March(14, 0, 1))
          .Decides(DayVerdict::kListOnly));
  add(Case("YesterdaysRollJustFinishedLeavesTodayToRoll")
          .Last(Rolls(March(13, 23, 59, 59)))
          .Finished(March(13, 23, 59, 59))
          .At(March(14, 0, 0, 1))
          .Decides(DayVerdict::kRoll));

  // What the witness has forgotten: only a run that waited may need it.
  add(Case("ARunThatWaitedCannotTellADayTheWitnessForgot")
          .Last(Rolls(March(20), Days(19, 15)))
          .LookingBack(Waited(DayOf(March(14))))
          .Decides(DayVerdict::kBeyondMemory)
          .LastAfterToday());
  add(Case("ADayAfterWhatTheWitnessForgotRolls")
          .Last(Rolls(March(20), Days(19, 15)))
          .LookingBack(Waited(DayOf(March(13))))
          .Decides(DayVerdict::kRoll)
          .LastAfterToday());
  add(Case("ARunThatWaitedFindsTodayRememberedWhateverIsForgotten")
          .Last(Rolls(March(20), Days(19, 14)))
          .LookingBack(Waited(DayOf(March(14))))
          .Decides(DayVerdict::kDatedAfterToday, March(20))
          .LastAfterToday());
  add(Case("ARunThatDidNotWaitKeepsToRankwellDay")
          .Last(Rolls(March(20), Days(19, 15)))
          .LookingBack(NotWaited(DayOf(March(14))))
          .Decides(DayVerdict::kRoll)
          .LastAfterToday()
          .ClockSetBack(March(20)));
  add(Case("ForceNeedsNoMemory")
          .Mode(RunMode::kForce)
          .Last(Rolls(March(20), Days(19, 15)))
          .LookingBack(Waited(DayOf(March(14))))
          .Decides(DayVerdict::kRoll)
          .LastAfterToday());
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, DayDecision, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& row) { return row.param.name; });

// The witness remembers 512 rolls: a run that waited looks over every one of them.
TEST(DayDecisionLookBack, ARunThatWaitedLooksOverAllTheWitnessRemembers) {
  std::vector<LocalTime> earlier;
  // From the 512th day after today down to the day after it, then today's, the last remembered.
  const std::int64_t today = DayOf(kTonight);
  for (std::int64_t day = today + 511; day > today + 1; --day) {
    earlier.push_back(toplist::MidnightOfDay(day));
  }
  earlier.push_back(kTonight);
  ASSERT_EQ(earlier.size() + 1, toplist::kWitnessRolls);
  const std::optional<toplist::RollRecord> last =
      Rolls(toplist::MidnightOfDay(today + 512), earlier);
  EXPECT_EQ(toplist::DecideDay(RunMode::kPlain, last, std::nullopt, Waited(), kTonight).verdict,
            DayVerdict::kDatedAfterToday);
  EXPECT_EQ(toplist::DecideDay(RunMode::kPlain, last, std::nullopt, NotWaited(), kTonight).verdict,
            DayVerdict::kRoll);
}

}  // namespace
}  // namespace rankwell::testing
