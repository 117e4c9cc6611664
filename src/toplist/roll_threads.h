// Internal to the roll (user_roll.cpp): the run's own roll of the journal, on a few threads where
// that is faster.
#pragma once

#include "gamedata/record_file.h"
#include "toplist/roll_journal.h"

namespace rankwell::toplist {

// The run's own roll: on threads where both files allow concurrent calls and at least half the
// records are journalled, as ApplyJournal alone otherwise. Where fewer changed, the roll is
// nearly all copying of the bytes its bridges carry, the threads' writes wait for each other on
// the file's lock, and their units lie far apart: a progress mark's flush of the file then has
// the dirty pages of every unit under way to write. At 1M users, 5 % played, one such flush took
// 83 ms and the roll 187 ms against 129 ms on one thread; with every window moving, the units lie
// side by side and four threads took 170 ms against 252 ms.
void RollJournal(gamedata::RecordFile& users, JournalReader& journal);

}  // namespace rankwell::toplist
