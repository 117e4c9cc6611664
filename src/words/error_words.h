// The operator's words for a run that failed: one line for standard error, after the error line
// that standard output keeps as operators' scripts know it. It says which file, what went wrong
// (in the system's own words where it gave any) and what to do.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gamedata/run_error.h"
#include "platform/file_system.h"
#include "platform/file_system_kind.h"
#include "words/rights_words.h"

namespace rankwell::words {

// What the words of a failed run know of it besides the error.
struct FailureScene {
  std::string directory;  // the game directory's path
  // The names in it as a listing after the failure found them: a file is named as the directory
  // spells it where it has the file, and as the tool spells a new one where it does not.
  std::vector<std::string> entries;
  // The user whose identity a run as root took (the directory's owner); nothing when the run kept
  // its own.
  std::optional<std::uint32_t> identity;
  // For access that the system denied: who the run acted as (nothing where the system has no
  // owners by number), and the refused entry (the file, or the game directory where
  // RefusalIsOfTheDirectory) as the system gave it after the failure, with its owner's and group's
  // names.
  std::optional<Refused> refused;
  std::optional<platform::EntryInfo> refused_entry;
  NamedId refused_owner;
  NamedId refused_group;
  platform::FileSystemKind file_system;  // that holds the directory
  // The file that the error names as the system gave it after the failure, for the words of a
  // file cut short; nothing where that was not asked or could not be told.
  std::optional<platform::EntryInfo> entry;
};

// Whether the words of `error` tell who was refused what rights, so that it is worth asking.
bool WordsTellWhoWasRefused(const gamedata::RunError& error);

// Whether a refusal at `error` is for want of rights in the game directory (making, renaming,
// removing or listing names in it) rather than on the file it names.
bool RefusalIsOfTheDirectory(const gamedata::RunError& error);

// Whether the words of `error` tell of the file that it names as it is now, so that it is worth
// looking at.
bool WordsDependOnTheEntry(const gamedata::RunError& error);

// Whether the words of `error` depend on the kind of file system, so that it is worth asking.
bool WordsDependOnTheFileSystem(const gamedata::RunError& error);

// "rankwell: cannot read Quizet.usr: it ends in the middle of a record. Mend the cause, then run
// the same command again; rankwell-view check shows what a run would stumble on." and a line end.
std::string RunErrorWords(const gamedata::RunError& error, const FailureScene& scene);

// What those words say of the cause and of what to do, without the line's frame ("rankwell: ",
// the system's words, running again): for rankwell-view check, which reports an entry that a run
// would stop at in the run's own words.
std::string RunErrorCause(const gamedata::RunError& error, const std::string& directory,
                          const std::vector<std::string>& entries);

}  // namespace rankwell::words
