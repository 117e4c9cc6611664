// The operator's words for a run that failed: one line for standard error, after the error line
// that standard output keeps as operators' scripts know it. It says which file, what went wrong
// (in the system's own words where it gave any) and what to do.
#pragma once

#include <string>
#include <vector>

#include "gamedata/run_error.h"

namespace rankwell::app {

// "rankwell: Quizet.usr: cannot read it: it ends in the middle of a record. Mend the cause and
// run the same command again (rankwell-view check shows what a run would stumble on)." and a line
// end. `directory` is the game directory's path, and `entries` the names in it as a listing after
// the failure found them: a file is named as the directory spells it where it has the file, and
// as the tool spells a new one where it does not.
std::string RunErrorWords(const gamedata::RunError& error, const std::string& directory,
                          const std::vector<std::string>& entries);

// What those words say of the cause and of what to do, without the line's frame ("rankwell: ",
// the system's words, running again): for rankwell-view check, which reports an entry that a run
// would stop at in the run's own words.
std::string RunErrorCause(const gamedata::RunError& error, const std::string& directory,
                          const std::vector<std::string>& entries);

}  // namespace rankwell::app
