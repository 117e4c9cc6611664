// A run's line in the operator's log: when standard error is a log rather than a terminal, every
// run ends with one line there that says when it was started, in which directory, and what it
// did, so that one night can be told from another and a job in the wrong place shows.
#pragma once

#include <cstdint>
#include <string>

#include "app/command_line.h"
#include "platform/clock.h"

namespace rankwell::app {

// What a run did.
enum class RunOutcome {
  kRolled,              // the list written and every window moved on by a day
  kListed,              // the list written, no window moved (AGAIN)
  kNothingChanged,      // today's roll was done already: neither the list nor a window changed
  kFinishedTodaysRoll,  // today's roll, left unfinished by a failed run, finished; nothing more
  kNoUserFile,          // no user file: nothing to list or roll
  kFailed,              // a run-time error ended it
  kBrokenOff,           // the operator broke it off
};

struct RunReport {
  RunReport() = default;
  explicit RunReport(RunOutcome what, std::uint64_t listed_users = 0, std::uint64_t all_users = 0)
      : outcome(what), listed(listed_users), users(all_users) {}

  RunOutcome outcome = RunOutcome::kFailed;
  std::uint64_t listed = 0;  // users in the list written
  std::uint64_t users = 0;   // records in the user file, whose windows a roll moves
  std::string error_line;    // of a failed run, as standard output shows it
  RunMode mode = RunMode::kPlain;
  std::string word;     // the first word of a plain run, if it had one (no word of the tool's)
  std::string waiting;  // of a run broken off while waiting on a lock: on what and since when
};

// "rankwell: 2026-03-14 00:05:00 in /srv/quizet: 9 users listed; the windows of all 40 users
// moved on by one day." and a line end. The mode follows what the run did in brackets, "(FORCE)"
// or "(AGAIN)", and for a plain run given a word the word too; a plain run without one, the
// night's usual line, names none.
std::string RunLogLine(const platform::LocalTime& started, const std::string& directory,
                       const RunReport& report);

// A word of the command line as the run's lines show it: in double quotes, a delete character (the
// one byte of a word that is no character to show) as a question mark.
std::string QuotedWord(const std::string& word);

}  // namespace rankwell::app
