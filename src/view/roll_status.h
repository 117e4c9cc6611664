// The rolls as the check tells them above its findings: whether today's is done, the remembered
// roll-overs, and the nights of the last week that no roll made up for.
#pragma once

#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/read_only_file_system.h"
#include "toplist/roll_record.h"

namespace rankwell::view {

// One line: the day and time of the last completed roll-over, as RANKWELL.DAY records it, and
// whether today's (the date of `now`) is done. A directory whose record cannot be read gives
// nothing; the findings say why.
std::optional<std::string> RollStatusLine(platform::ReadOnlyFileSystem& files,
                                          const platform::LocalTime& now);

// The remembered roll-overs, the latest first, up to as many as RANKWELL.DAY keeps: each with its
// number, day and time, and whether FORCE made it (where the witness says so); then, where the
// week before `now` had days without a roll-over that later rolls have not made up for, one line
// that says so.
std::string RollHistoryLines(const toplist::RollRecord& last, const platform::LocalTime& now);

// The roll status line, where the record can be read, then the remembered roll-overs, where a
// roll is known: both from one reading of the record and the witness.
std::string RollStatusAndHistoryLines(platform::ReadOnlyFileSystem& files,
                                      const platform::LocalTime& now);

}  // namespace rankwell::view
