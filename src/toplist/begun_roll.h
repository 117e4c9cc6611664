// A roll that the witness says began, whose journal can no longer finish it (removed, emptied,
// damaged, cut short): whether the user file shows that no window has moved yet, and the error
// that stops a run where it does not.
#pragma once

#include <optional>
#include <string>

#include "gamedata/directory_listing.h"
#include "gamedata/run_error.h"
#include "platform/file_system.h"
#include "toplist/roll_witness.h"

namespace rankwell::toplist {

// What became of the journal of a roll that began.
enum class JournalLoss { kMissing, kEmpty, kDamaged };

// The roll that the witness saw begin and that `record` (the last roll as both witnesses tell
// it) does not show completed, if any.
std::optional<BegunRoll> UnrecordedBegunRoll(const StoredWitness& witness,
                                             const std::optional<RollRecord>& record);

// Whether the first records of the user file, as many as the roll read, are still exactly as it
// read them, judged as the roll judged them (every record with a day that is not 0, its days):
// then no write of that roll reached the file (it was cut before its first, or the operator put
// the copy from before it back), and the roll counts as never begun. A missing or shorter user
// file is not.
bool UserFileAsBegun(platform::FileSystem& files, gamedata::DirectoryListing& listing,
                     const BegunRoll& begun);

// What a run stops with when UserFileAsBegun says no: nothing changed, and words that say when
// the roll began, what became of its journal and which records may have moved.
gamedata::RunError UnfinishableRollError(const BegunRoll& begun, JournalLoss loss);

// What the operator does then: the one decision the tool leaves to the operator.
extern const char* const kUnfinishableRollToDo;

}  // namespace rankwell::toplist
