#include "toplist/day_rule.h"

#include <cstddef>

namespace rankwell::toplist {
namespace {

// The roll of today among the `remembered` latest rolls: the last, or one before it that a run
// started later made first, or that the clock, set back since, dated today.
std::optional<platform::LocalTime> TodaysRoll(const RollRecord& last, std::int64_t today,
                                              std::size_t remembered) {
  if (DayNumber(last.started) == today) return last.started;
  for (std::size_t k = 0; k < last.earlier.size() && k + 1 < remembered; ++k) {
    if (DayNumber(last.earlier[k]) == today) return last.earlier[k];
  }
  return std::nullopt;
}

DayDecision Decided(DayVerdict verdict, const platform::LocalTime& moment) {
  DayDecision decision;
  decision.verdict = verdict;
  decision.moment = moment;
  return decision;
}

}  // namespace

DayDecision DecideDay(RunMode mode, const std::optional<RollRecord>& last,
                      const std::optional<platform::LocalTime>& finished, const LookBack& look_back,
                      const platform::LocalTime& now) {
  const std::int64_t today = DayNumber(now);
  // Running the same command again after a failure, FORCE included, rolls once.
  if (finished && DayNumber(*finished) == today && mode != RunMode::kAgain) {
    return Decided(DayVerdict::kFinishedToday, *finished);
  }
  DayDecision decision;
  decision.last_after_today = last && DayNumber(last->started) > today;
  if (mode == RunMode::kAgain) {
    decision.verdict = DayVerdict::kListOnly;
    return decision;
  }
  if (mode == RunMode::kPlain && last) {
    const std::int64_t last_day = DayNumber(last->started);
    // However many runs piled up behind the lock, the one whose day a run among them rolled
    // first rolls no more. One that did not wait keeps to the rolls of RANKWELL.DAY, as a clock
    // set back asks.
    const std::size_t remembered = look_back.waited ? kWitnessRolls : kRollsRemembered;
    const std::optional<platform::LocalTime> todays = TodaysRoll(*last, today, remembered);
    if (todays) {
      DayDecision done = last_day > today ? Decided(DayVerdict::kDatedAfterToday, last->started)
                                          : Decided(DayVerdict::kDoneToday, *todays);
      done.last_after_today = decision.last_after_today;
      return done;
    }
    if (look_back.waited && look_back.forgotten_through && today <= *look_back.forgotten_through) {
      DayDecision unknown = Decided(DayVerdict::kBeyondMemory, now);
      unknown.last_after_today = decision.last_after_today;
      return unknown;
    }
    // A record dated after today does not hold the rolls back until the clock catches up.
    if (last_day - today >= 2 && !look_back.waited) decision.clock_set_back = last->started;
  }
  decision.no_roll_known = mode == RunMode::kPlain && !last;
  decision.roll = NextRollRecord(last, last ? last->sequence + 1 : 1, now, mode == RunMode::kForce);
  return decision;
}

}  // namespace rankwell::toplist
