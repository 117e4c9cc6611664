// Internal to the roll (user_roll.cpp) and the finish of a last roll (last_roll_finish.cpp): what
// both do once the user file is rolled, before the roll is recorded and its journal goes.
#pragma once

#include <string>

#include "gamedata/directory_listing.h"
#include "gamedata/record_file.h"
#include "platform/platform.h"
#include "toplist/roll_journal.h"

namespace rankwell::toplist {

// No directory flush follows: a journal that comes back after a power cut is removed again, as
// damaged, incomplete or stale, by the next run. Waited for while a share still holds it, just
// closed (gamedata/busy_retry.h).
void RemoveJournal(platform::FileSystem& files, platform::BreakWatch& breaks,
                   const std::string& name);

// Stops the run unless the user file's name, as the directory spells it, still leads to `users`,
// the file the run has just rolled: the game saves its file whole by a rename, and a roll
// recorded for the file it replaced would leave the one in place unrolled, and every later run
// of the day saying that nothing changed. `journal`'s marks, of the file rolled, are forgotten
// first; the identity they were made for (JournalReader::MarksOf) is the open file's, where they
// name one. One look at the name, and no flush unless it fails; a file system that gives a new file
// the number of the one it replaced (fusefat) passes it for the same, as before this look.
void StopUnlessStillInPlace(platform::FileSystem& files, gamedata::DirectoryListing& listing,
                            gamedata::RecordFile& users, JournalReader* journal);

}  // namespace rankwell::toplist
