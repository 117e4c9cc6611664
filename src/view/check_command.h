// Looks at every file of the game directory and says what a run of rankwell would stumble on or
// what looks wrong, changing nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/read_only_file_system.h"
#include "platform/text_encoding.h"
#include "toplist/roll_record.h"
#include "view/command_line.h"

namespace rankwell::view {

enum class Severity {
  kError,    // a run stops, waits or does not do its job
  kWarning,  // a run gets through, but the data look wrong
  kNote,     // a run mends it by itself; no reason to hold a run back
};

struct Finding {
  std::string file;     // as the directory spells it, or the name a run would give it
  std::string problem;  // a fixed identifier, for scripts
  Severity severity = Severity::kWarning;
  std::optional<std::uint64_t> record;  // record number in the user file, from 0
  std::optional<std::uint64_t> place;   // place in the list, from 1
  std::string message;                  // UTF-8, one line
};

// Everything found, in the order settings, users, categories, lock, list, directory. A directory
// that cannot be listed ends the check with a ViewError.
std::vector<Finding> CheckGameDirectory(platform::ReadOnlyFileSystem& files,
                                        const platform::TextEncoding& encoding,
                                        const std::string& directory);

// "3 h 12 min" and the like.
std::string AgeText(std::chrono::seconds age);

void FormatFindings(const std::vector<Finding>& findings, Format format, std::ostream& out);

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

// The roll status line and the remembered roll-overs (in the text format), then the findings.
// kExitFine when nothing but notes was found, kExitProblemFound otherwise, so that the check can
// gate a scheduled run.
int CheckCommand(platform::ReadOnlyFileSystem& files, const platform::TextEncoding& encoding,
                 const platform::LocalTime& now, const ViewOptions& options, std::ostream& out);

}  // namespace rankwell::view
