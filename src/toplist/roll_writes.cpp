#include "toplist/roll_writes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "io/writeback_starter.h"
#include "toplist/played_days.h"
#include "toplist/roll_progress.h"
#include "toplist/user_record.h"
#include "toplist/user_roll.h"

namespace rankwell::toplist {
namespace {

using gamedata::kDayAskedOffset;
using gamedata::kUserRecordSize;

// The roll of a record whose days (`days`, as read) are not as journalled: rolls them in place
// and gives the bytes that changed, or nothing when the record is left as it is (see RollGroup).
// Counts the records that recovery leaves as found.
std::optional<Change> RollUnexpectedDays(std::uint8_t* days, const PlannedRoll& planned,
                                         JournalUse use, std::uint64_t& left_as_found) {
  DayBytes as_read;
  std::copy_n(days, kDayBytes, as_read.begin());
  const std::uint64_t at = planned.journalled.record * kUserRecordSize + kDayAskedOffset;
  const DayState state = ClassifyDays(days, planned.journalled.days.data(), planned.rolled.data());
  if (state == DayState::kRolled) return std::nullopt;
  if (use == JournalUse::kRecovery && state != DayState::kAsJournalled) {
    // The game may have played on it since the roll was cut: a finish that took its grown
    // current days for someone else's change would leave its window unrolled, and one that
    // took a rolled record played on for a write cut short anywhere would undo the plays.
    if (const auto played = PlayedDays(days, planned.journalled.days, planned.rolled, at)) {
      std::copy(played->begin(), played->end(), days);
    } else if (state == DayState::kCutShort) {
      std::copy(planned.rolled.begin(), planned.rolled.end(), days);
    } else {
      ++left_as_found;
      return std::nullopt;
    }
  } else if (state != DayState::kChanged) {
    std::copy(planned.rolled.begin(), planned.rolled.end(), days);
  } else {
    // The run's own roll: the game's plays since the scan are of the day that ends, and are
    // rolled with it.
    if (!AnyDay(days)) return std::nullopt;
    RollDays(days);
  }
  const auto [from, to] = ChangedBytes(as_read.data(), days);
  if (from == to) return std::nullopt;
  return Change{at + from, at + to};
}

// Rolls the records of `group` in `piece`, which holds them, and puts the bytes that changed in
// `changed`, in rising order. Gives the number of records left as found.
std::uint64_t RollInPiece(const Piece& piece, const std::vector<PlannedRoll>& group, JournalUse use,
                          std::vector<Change>& changed) {
  std::uint64_t left_as_found = 0;
  changed.clear();
  for (const PlannedRoll& planned : group) {
    std::uint8_t* days = piece.At(planned.journalled.record * kUserRecordSize + kDayAskedOffset);
    // Nearly always: the record as journalled, rolled as planned.
    if (std::memcmp(days, planned.journalled.days.data(), kDayBytes) == 0) {
      std::memcpy(days, planned.rolled.data(), kDayBytes);
      if (planned.from < planned.to) changed.emplace_back(planned.from, planned.to);
    } else if (const auto change = RollUnexpectedDays(days, planned, use, left_as_found)) {
      changed.push_back(*change);
    }
  }
  return left_as_found;
}

// Writes the `changed` bytes of `piece`, those close together in one write with the bytes between
// them (see Bridges), the first from `joined` on when that is given and the last on to `until`
// when that is (see RollGroup); `joined` comes back as the end of the last write, nothing when
// there was none.
void WriteChanges(gamedata::RecordFile& users, const Piece& piece,
                  const std::vector<Change>& changed, FlushHint& hint,
                  std::optional<std::uint64_t>& joined, std::optional<std::uint64_t> until) {
  Bridges bridges(piece);
  std::optional<Change> pending;
  if (joined) pending.emplace(*joined, *joined);
  joined.reset();
  const auto write_pending = [&]() {
    if (!pending) return;
    const auto [from, to] = *pending;
    if (from < to) {
      users.WriteBytes(from, static_cast<std::size_t>(to - from), piece.At(from));
      hint.Wrote(from, to);
      joined = to;
    }
    pending.reset();
  };
  for (const auto& [from, to] : changed) {
    if (pending && bridges.Allowed(pending->second, from)) {
      pending->second = to;
      continue;
    }
    write_pending();
    pending.emplace(from, to);
  }
  if (pending && until && *until <= piece.end() && bridges.Allowed(pending->second, *until)) {
    pending->second = *until;
  }
  write_pending();
}

}  // namespace

std::uint64_t RollGroup(gamedata::RecordFile& users, const std::vector<PlannedRoll>& group,
                        JournalUse use, std::vector<std::uint8_t>& buffer,
                        std::vector<Change>& changed, FlushHint& hint,
                        std::optional<std::uint64_t>& joined, std::optional<std::uint64_t> until) {
  const std::uint64_t base =
      std::min(group.front().journalled.record * kUserRecordSize, joined.value_or(UINT64_MAX));
  std::uint64_t end = (group.back().journalled.record + 1) * kUserRecordSize;
  // The bytes up to the next writer's are read with the group's only when a bridge may reach it.
  if (until && *until > end && *until - end <= kLargestBridge) end = *until;
  const Piece piece(users, base, end, buffer);
  const std::uint64_t left_as_found = RollInPiece(piece, group, use, changed);
  WriteChanges(users, piece, changed, hint, joined, until);
  return left_as_found;
}

std::uint64_t ApplyJournal(gamedata::RecordFile& users, JournalReader& journal, JournalUse use) {
  std::vector<std::uint8_t> buffer;
  std::vector<Change> changed;
  std::vector<PlannedRoll> group;
  io::WritebackStarter writeback(users);
  FlushHint hint(writeback);
  std::uint64_t left_as_found = 0;
  PlannedRoll next;
  bool more = journal.Next(next.journalled);
  while (more && next.journalled.record < journal.rolled_below()) {
    more = journal.Next(next.journalled);
  }
  ProgressMarks marks(users, journal, more ? next.journalled.record * kUserRecordSize : 0);
  std::optional<std::uint64_t> joined;  // see RollGroup
  if (more) PlanRoll(next);
  while (more) {
    const bool close = GatherGroup([&journal](JournalEntry& entry) { return journal.Next(entry); },
                                   next, group, more);
    const std::uint64_t rolled_below = group.back().journalled.record + 1;
    // Alone, the roll never stops before its marks make room.
    static_cast<void>(
        marks.MakeRoom(rolled_below * kUserRecordSize, group.front().journalled.record));
    left_as_found += RollGroup(users, group, use, buffer, changed, hint, joined);
    // Only a group that ended for its size goes on in the next one's first write. A mark does not
    // end a write: what the next group writes of the records below it are the bytes just read
    // after their day arrays, and the mark speaks of the day arrays alone.
    if (!more || !close) joined.reset();
    marks.Rolled(rolled_below, more);
  }
  marks.Finish();
  hint.Start();
  return left_as_found;
}

}  // namespace rankwell::toplist
