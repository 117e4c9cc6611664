// Reading the game's files for the viewer: finding them as the tool does, reading the week's list,
// and the one way a command gives up.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "gamedata/file_lookup.h"
#include "gamedata/record_file.h"
#include "gamedata/run_error.h"
#include "platform/file_system.h"
#include "toplist/top_table.h"
#include "toplist/weekly_file.h"

namespace rankwell::view {

// Exit statuses: all is well; the command found something wrong with the data (or, for a lookup,
// nothing); the command could not do what it was asked.
inline constexpr int kExitFine = 0;
inline constexpr int kExitProblemFound = 1;
inline constexpr int kExitCommandFailed = 2;

// Ends a command: the message goes to standard error, the status is the exit status.
class ViewError : public std::runtime_error {
 public:
  explicit ViewError(const std::string& message, int status = kExitCommandFailed)
      : std::runtime_error(message), status_(status) {}
  int status() const { return status_; }

  // A failure of `status` on the game directory's entry `name` ("." for the directory itself):
  // where the system denied access, the entry is remembered for the words that say whom it
  // refused what.
  static ViewError OnEntry(const std::string& message, const platform::Status& status,
                           const std::string& name);
  // Empty unless access to that entry was denied.
  const std::string& refused_entry() const { return refused_entry_; }

 private:
  int status_;
  std::string refused_entry_;
};

using gamedata::GameEntry;

// The directory's entry for a game file and what it is; nothing, and success, when there is none
// or the directory cannot be read; the failure of a look at the entry.
platform::Status LookUpGameFile(platform::FileSystem& files, const gamedata::GameFile& file,
                                std::optional<GameEntry>& entry);

// LookUpGameFile, where a failure to look at the entry ends the command.
std::optional<GameEntry> InspectGameFile(platform::FileSystem& files,
                                         const gamedata::GameFile& file);
// The same, spelled as the listing spells it.
std::optional<GameEntry> InspectGameFile(platform::FileSystem& files,
                                         gamedata::DirectoryListing& listing,
                                         const gamedata::GameFile& file);

// Ends the command at a link that the run would not follow either.
void RefuseLinkOfAnotherUser(const GameEntry& entry);

// Runs `read`, which reads game files as a run does, and gives the run-time error that ended it,
// if one did: the one place where the viewer takes a run's failure for a value to report.
template <typename Read>
std::optional<gamedata::RunError> ReadFailure(Read&& read) {
  try {
    read();
    return std::nullopt;
  } catch (const gamedata::RunError& error) {
    return error;
  }
}

// Runs `read`, as ReadFailure; a failure ends the command with "cannot read <name>: <reason>".
template <typename Read>
void ReadOrGiveUp(const std::string& name, Read&& read);

// Opens the entry `name` of a game file for reading it; a failure ends the command, as for
// ReadOrGiveUp.
gamedata::RecordFile OpenOrGiveUp(platform::FileSystem& files, const gamedata::GameFile& file,
                                  const std::string& name);

// What went wrong, in words, for one of the tool's error numbers.
std::string ReasonForNumber(int number);

// What went wrong, in the same words, for a failure that the system reported.
std::string ReasonFor(const platform::Status& failure);

struct WeeklyList {
  std::string file_name;                      // as the directory spells it
  std::vector<toplist::WeeklyEntry> entries;  // whole entries from the first, up to the limit
  std::uint64_t whole_entries = 0;            // in the file, read or not
  std::uint64_t tail_bytes = 0;               // after the last whole entry
  // CRC-32 of the whole file, by which the kept places know it: nothing for a file of a part
  // entry or of more entries than a list holds, which no run wrote.
  std::optional<std::uint32_t> check;

  // The file holds more entries than a list can, and those past the capacity were not read.
  bool OverCapacity() const { return whole_entries > toplist::kListCapacity; }
};

// The list in WEEKLY.DAT, at most `limit` entries of it and never more than a list holds: the
// size of a damaged (or planted) file sets no bound on what is read. Nothing when there is no
// such file; a file that is not a regular one or cannot be read ends the command.
std::optional<WeeklyList> ReadWeeklyList(platform::FileSystem& files,
                                         std::uint64_t limit = toplist::kListCapacity);

template <typename Read>
void ReadOrGiveUp(const std::string& name, Read&& read) {
  if (const auto failure = ReadFailure(read)) {
    throw ViewError("cannot read " + name + ": " + ReasonForNumber(failure->number()));
  }
}

}  // namespace rankwell::view
