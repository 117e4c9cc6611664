// The scan of the user file: every record read once, the users who qualify kept for the list,
// and, in a run that rolls, the journal of the roll written as the scan goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "gamedata/directory_listing.h"
#include "gamedata/file_layouts.h"
#include "gamedata/record_file.h"
#include "platform/break_watch.h"
#include "platform/file_system.h"
#include "toplist/game_settings.h"
#include "toplist/roll_journal.h"
#include "toplist/roll_record.h"
#include "toplist/top_table.h"

namespace rankwell::toplist {

struct UserScan {
  explicit UserScan(gamedata::RecordFile file) : users(std::move(file)) {}

  // The user file, open from the scan on: the roll writes it, so that a file put in its place by
  // name meanwhile (an operator's mv) changes nothing. Closed by the roll; a run that does not
  // roll closes it with CloseUserFile.
  gamedata::RecordFile users;
  // The qualifying users with their names, in file order; of many, only those that can still
  // reach the list (see AddScannedRow).
  TopTable rows;
  std::uint64_t record_count = 0;  // whole records seen
  // In a rolling run: the journal of the roll to come, every record with a day that is not 0.
  std::unique_ptr<JournalWriter> journal;
};

// Reads the whole user file without changing it. Nothing when the user file does not count as
// present (gamedata::FilePresent: missing, not a regular file, or empty). A partial record at the
// end is error 100. Given the roll this run is to make, it also writes the journal of that roll.
std::optional<UserScan> ScanUserFile(platform::FileSystem& files, platform::BreakWatch& breaks,
                                     gamedata::DirectoryListing& listing,
                                     const GameSettings& settings,
                                     const std::optional<RollRecord>& roll);

// Closes the scan's user file in a run that does not roll, reporting a failure.
void CloseUserFile(UserScan& scan);

}  // namespace rankwell::toplist
