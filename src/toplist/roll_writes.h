// Internal to the roll (roll_threads.cpp, last_roll_finish.cpp): the writes that bring journalled
// records to their roll, a group of close records at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "gamedata/file_layouts.h"
#include "gamedata/record_file.h"
#include "toplist/roll_journal.h"
#include "toplist/roll_pieces.h"

namespace rankwell::toplist {

// Brings the records of `group` (journalled records close together, in record order) to their
// roll. Their bytes are read immediately before the writes that carry them, and judged on those:
// the game may write the file at any moment, and any byte read earlier and written back would
// undo what it wrote meanwhile. Writes what changed: the bytes of each record's day arrays from
// the first that changes to the last, and changes close together in one write, bridged by the
// bytes between them, except across a page of zeros. So a record of zeros far from any change
// is never written, and a hole in the file stays a hole. Gives the number of records left as
// found because they had changed since they were journalled; in the run's own roll those are
// rolled as they are now instead (the game changed them after the scan), and none is counted.
//
// `joined`, when the group before ended with a write close to this group's first change, is the
// end of that write: the bytes from there are read with the group's, and the group's first write
// then begins where that one ended, bridged like any other, so that the disk sees one run of
// writes rather than a gap at every group's edge. `joined` comes back as the end of this group's
// last write (nothing when it wrote none). `until`, when given, is where the next writer's first
// write begins (a unit of another thread): the group's last write then goes on to it, bridged
// like any other, when it is close. `buffer` and `changed` are the group's to work in.
std::uint64_t RollGroup(gamedata::RecordFile& users, const std::vector<PlannedRoll>& group,
                        JournalUse use, std::vector<std::uint8_t>& buffer,
                        std::vector<Change>& changed, FlushHint& hint,
                        std::optional<std::uint64_t>& joined,
                        std::optional<std::uint64_t> until = std::nullopt);

// Gathers in `group` the journalled records from `next` on that go into one group (see
// RollGroup): each one's change close to the one before it, and all within kLargestGroup of the
// file. `next` comes back as the first record after them, planned, unless the journal has no more
// (`more` false). Gives whether that record's change is close to the group's last.
// `next_entry(entry)` gives the journal's entries in record order, and false after the last.
template <typename NextEntry>
bool GatherGroup(NextEntry&& next_entry, PlannedRoll& next, std::vector<PlannedRoll>& group,
                 bool& more) {
  group.clear();
  group.push_back(next);
  const std::uint64_t group_from = next.journalled.record * gamedata::kUserRecordSize;
  while ((more = next_entry(next.journalled))) {
    PlanRoll(next);
    const bool close = next.from - group.back().to <= kLargestBridge;
    if (!close ||
        (next.journalled.record + 1) * gamedata::kUserRecordSize - group_from > kLargestGroup) {
      return close;
    }
    group.push_back(next);
  }
  return false;
}

// Brings every record of the journal to its roll, a group of close records at a time (see
// RollGroup), skipping those that a progress mark says are rolled and on disk already, and puts
// progress marks in the journal as it goes (see ProgressMarks). Gives the number of records left
// as found.
std::uint64_t ApplyJournal(gamedata::RecordFile& users, JournalReader& journal, JournalUse use);

}  // namespace rankwell::toplist
