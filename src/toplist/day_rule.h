// The day rule: whether a run rolls the day, from what the run was asked for, the rolls its
// records remember and the moment its clock showed. Running the tool again on the same day, for
// whatever reason, never moves a window twice; where the records cannot tell, the run stops.
//
// Decided here alone, with nothing read or written: the run acts on the decision and says it in
// its own words, and the viewer's check asks it whether today's roll is done.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/clock.h"
#include "toplist/roll_record.h"

namespace rankwell::toplist {

// What a run does with the day, as its first word asks.
enum class RunMode {
  kPlain,  // the day's roll, unless it is done
  kAgain,  // the list built again; no window moves
  kForce,  // a roll even when today's is done: a missed day caught up by hand
};

// How far back a run looks for a roll of its day.
struct LookBack {
  // The run waited behind another for the run lock: the rolls of the runs before it may be of
  // any day, so it looks over every roll the witness remembers, not only those of RANKWELL.DAY.
  bool waited = false;
  // The latest day (DayNumber) of the rolls that the witness no longer remembers, if it is there
  // and has forgotten any.
  std::optional<std::int64_t> forgotten_through;
};

enum class DayVerdict {
  kRoll,             // list and roll; `roll` is the record the roll leaves
  kListOnly,         // AGAIN: list, and move no window
  kDoneToday,        // today's roll is done (at `moment`): nothing changes
  kDatedAfterToday,  // today's roll is done, and the last roll (at `moment`) is dated after
                     // today: nothing changes
  kFinishedToday,    // the unfinished roll just finished (begun at `moment`) was today's: its own
                     // run wrote today's list, so nothing more changes, FORCE included
  kBeyondMemory,     // a run that waited, whose day may have been rolled by the runs before it
                     // beyond what the witness remembers: it cannot tell, and stops
};

struct DayDecision {
  DayVerdict verdict = DayVerdict::kRoll;
  // The roll that decided it: today's for kDoneToday, the last for kDatedAfterToday, the one just
  // finished for kFinishedToday.
  platform::LocalTime moment;
  // For kRoll: the record the roll leaves, marked forced for FORCE.
  std::optional<RollRecord> roll;
  // The last roll known is dated after today: a run started later rolled first while this one
  // waited, or the clock is set back, or was wrong when the roll was made.
  bool last_after_today = false;
  // For a plain run that did not wait and rolls although the last roll is dated two days or more
  // after today: the clock is set back, and the operator is told so, with the last roll's moment
  // (no run that waited, and no run just before midnight overtaken by one just after it, is two
  // days behind).
  std::optional<platform::LocalTime> clock_set_back;
  // For kRoll of a plain run: no roll is known, so it rolls as a first run does; the run tells
  // the operator where that may be a loss rather than a first run.
  bool no_roll_known = false;
};

// The decision for a run in `mode` whose clock showed `now` when it started, given the last roll
// as its records tell it (`last`, after the finish of an unfinished roll), the moment an
// unfinished roll began if the run has just finished one (`finished`), and how far back it may
// look. A plain run that did not wait finds today's roll among the rolls that RANKWELL.DAY keeps
// (kRollsRemembered), one that waited among all the witness keeps (kWitnessRolls).
DayDecision DecideDay(RunMode mode, const std::optional<RollRecord>& last,
                      const std::optional<platform::LocalTime>& finished, const LookBack& look_back,
                      const platform::LocalTime& now);

}  // namespace rankwell::toplist
