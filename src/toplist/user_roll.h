// The roll of the user file, which moves every window on by one day through the journal, and the
// recovery that finishes a roll an earlier run left unfinished.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "gamedata/directory_listing.h"
#include "gamedata/run_error.h"
#include "platform/platform.h"
#include "toplist/day_changes.h"
#include "toplist/roll_record.h"
#include "toplist/roll_witness.h"
#include "toplist/user_scan.h"

namespace rankwell::toplist {

// The roll goes in stretches of about this much of the user file; after each but the last, the
// file is flushed and a progress mark in the journal says so, so that a run that finishes the roll
// later need not judge the records below it by their content (which the game may have changed
// since to look like anything). Few enough flushes on a large file: see docs/performance.md.
inline constexpr std::uint64_t kRollStretchBytes = std::uint64_t{64} << 20;

// What a run stops with at an entry of the journal's name that is not a regular file (a link of
// its name stops it with gamedata::OwnFileLinkError).
gamedata::RunError JournalNotAFileError();

// What a run stops with when the journal of an unfinished roll counts more records than the user
// file holds, or there is no user file: an older copy restored in place, of which nobody can
// know which records the roll reached.
gamedata::RunError UserFileShorterThanJournalError();

// What a run stops with when the user file's name no longer leads to the file it rolled (the game
// saved its own copy by a rename meanwhile): the roll is not recorded, and its journal stays, with
// no progress mark, for the next run to finish the roll on the file in place.
gamedata::RunError UserFileReplacedError();

// What FinishLastRoll did.
struct LastRollFinish {
  // The roll of the journal that a stopped run left, nothing when there was no complete one.
  std::optional<RollRecord> roll;
  // That roll was finished now, rather than found recorded already.
  bool finished = false;
  // Of a roll finished now: the records of its journal left as they were found (see
  // ApplyJournal).
  std::uint64_t left_as_found = 0;
};

// Finishes the roll that an earlier run left unfinished, when its journal is in the directory,
// and removes the journal. A journal of a roll that `record` (the roll record as the run found
// it) shows completed is removed and nothing else is done; an unfinished one is finished, and
// the record then written for it and `record` set to it; `finishing` is called once, as the
// finish begins on the user file it has opened. A journal that is incomplete or damaged is
// removed, and nothing is told of it. A user file shorter than the journal's is error 100, with
// nothing changed. An operator's break does not stop it. A roll the first release left, whose
// journal does not say when it began, is taken for a roll of this run's day, begun at `now`.
// Where `witness` saw a roll begin that `record` does not show completed and no complete journal
// is there, the run goes on only when the user file shows that no window of it moved (a damaged
// journal is then removed), and stops with UnfinishableRollError, nothing changed, otherwise.
LastRollFinish FinishLastRoll(const platform::Platform& platform,
                              gamedata::DirectoryListing& listing,
                              std::optional<RollRecord>& record, const platform::LocalTime& now,
                              StoredWitness& witness, const std::function<void()>& finishing);

// The witness a roll after `last` starts from: `last`, and what the stored one knows beyond it.
WitnessState WitnessBefore(const StoredWitness& witness, const std::optional<RollRecord>& last);

// Moves the windows of the records in the scan's journal on by one day, in the file the scan
// read: puts the journal on disk, writes the changed day arrays (neighbours in one write),
// flushes the file, records the roll in RANKWELL.DAY and removes the journal; closes the file. A
// record that changed since the scan is rolled as it is now. An operator's break does not stop
// it. The witness says that the roll began before the first write, and records it with
// RANKWELL.DAY; `previous` is the roll before, as both witnesses told it.
void RollOverUserFile(const platform::Platform& platform, gamedata::DirectoryListing& listing,
                      UserScan& scan, StoredWitness& witness,
                      const std::optional<RollRecord>& previous);

}  // namespace rankwell::toplist
