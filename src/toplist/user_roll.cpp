#include "toplist/user_roll.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <exception>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "gamedata/file_lookup.h"
#include "gamedata/little_endian.h"
#include "gamedata/own_file.h"
#include "gamedata/record_file.h"
#include "io/writeback_starter.h"
#include "toplist/begun_roll.h"
#include "toplist/played_days.h"
#include "toplist/user_record.h"

namespace rankwell::toplist {
namespace {

using gamedata::kDayAskedOffset;
using gamedata::kUserRecordSize;

}  // namespace

DayState ClassifyDays(const std::uint8_t* now, const std::uint8_t* journalled,
                      const std::uint8_t* rolled) {
  if (std::equal(now, now + kDayBytes, journalled)) return DayState::kAsJournalled;
  if (std::equal(now, now + kDayBytes, rolled)) return DayState::kRolled;
  // A write cut short (a kill, a full disk, a power cut between two sectors) leaves the bytes on
  // one side of one point new and on the other side old.
  const auto split = [now](const std::uint8_t* front, const std::uint8_t* back) {
    const std::size_t front_matches =
        static_cast<std::size_t>(std::mismatch(now, now + kDayBytes, front).first - now);
    std::size_t back_from = kDayBytes;
    while (back_from > 0 && now[back_from - 1] == back[back_from - 1]) --back_from;
    return back_from <= front_matches;
  };
  if (split(rolled, journalled) || split(journalled, rolled)) return DayState::kCutShort;
  return DayState::kChanged;
}

namespace {

// Eight bytes at a time: a bridge asks this of every page it would cross.
bool AnyByte(const std::uint8_t* begin, const std::uint8_t* end) {
  for (; end - begin >= 8; begin += 8) {
    std::uint64_t word;
    std::memcpy(&word, begin, 8);
    if (word != 0) return true;
  }
  return std::any_of(begin, end, [](std::uint8_t b) { return b != 0; });
}

// The top bit of each byte of the result is set where the bytes of `a` and `b` differ; every other
// bit is clear.
std::uint64_t DifferingBytes(std::uint64_t a, std::uint64_t b) {
  constexpr std::uint64_t kLowBits = 0x7F7F7F7F7F7F7F7F;
  const std::uint64_t differ = a ^ b;
  return (((differ & kLowBits) + kLowBits) | differ) & ~kLowBits;
}

// The lowest and the highest byte (0 to 7, from the least significant) that DifferingBytes marks
// in a mask that is not 0. The lowest: the mask's lowest bit alone, moved to the bottom of its
// byte, picks that byte's number out of the multiplier into the top byte. The highest: the mark
// copied into every byte below it, the marks are counted by summing the bytes into the top one.
std::size_t LowestMarkedByte(std::uint64_t mask) {
  const std::uint64_t lowest = (mask & (0 - mask)) >> 7;
  return static_cast<std::size_t>((lowest * 0x0001020304050607) >> 56);
}
std::size_t HighestMarkedByte(std::uint64_t mask) {
  mask |= mask >> 8;
  mask |= mask >> 16;
  mask |= mask >> 32;
  return static_cast<std::size_t>(((mask >> 7) * 0x0101010101010101) >> 56) - 1;
}

}  // namespace

std::pair<std::size_t, std::size_t> ChangedBytes(const std::uint8_t* before,
                                                 const std::uint8_t* after) {
  // Eight bytes at a time; the last word overlaps the one before it, to end with the arrays.
  static_assert(kDayBytes == 28);
  constexpr std::size_t kWords[] = {0, 8, 16, 20};
  constexpr std::size_t kCount = std::size(kWords);
  std::uint64_t masks[kCount];
  for (std::size_t index = 0; index < kCount; ++index) {
    const std::size_t word = kWords[index];
    masks[index] =
        DifferingBytes(gamedata::LoadU64(before + word), gamedata::LoadU64(after + word));
  }
  std::size_t first = 0;
  while (first < kCount && masks[first] == 0) ++first;
  if (first == kCount) return {kDayBytes, kDayBytes};
  std::size_t last = kCount - 1;
  while (masks[last] == 0) --last;  // stops at `first` at the latest
  return {kWords[first] + LowestMarkedByte(masks[first]),
          kWords[last] + HighestMarkedByte(masks[last]) + 1};
}

namespace {

// Two changed records less than this far apart go out in one write, with the bytes between them
// written back as just read: on a disk, scattered small writes cost far more than the bytes
// between them (each is a system call, and the flush then goes from page to page), so that
// rolling a file where one user in twenty played took twice as long as rewriting every block.
// Measured on ext4 over a virtio disk; anything from 16 to 64 KiB did about as well.
constexpr std::uint64_t kLargestBridge = std::uint64_t{32} << 10;
// A hole of a sparse file covers whole pages of zeros; no write reaches into one that it need not.
constexpr std::uint64_t kPageSize = 4096;
// The records read and written together span at most this much of the file. The bytes of a
// write are read right before it, and the less a read and its writes carry, the shorter the
// moment in which a write of the game's can fall between them and be undone: with 64 KiB instead
// of 1 MiB, about a ninth as long as measured (see docs/reliability.md), for no more time in all.
constexpr std::uint64_t kLargestGroup = std::uint64_t{64} << 10;
// The writes handed to the system before it is asked to start putting them on the device.
constexpr std::uint64_t kFlushHintBytes = gamedata::kBlockBytes;

enum class JournalUse { kRoll, kRecovery };

// A journalled record with its roll worked out once, from its journalled days: the days it rolls
// to, and the bytes of the file [from, to) that the roll changes, where its write falls unless
// the record changed since.
struct PlannedRoll {
  JournalEntry journalled;
  DayBytes rolled{};
  std::uint64_t from = 0;
  std::uint64_t to = 0;
};

// Plans the roll of the entry in `planned.journalled`.
void PlanRoll(PlannedRoll& planned) {
  planned.rolled = planned.journalled.days;
  RollDays(planned.rolled.data());
  const auto [from, to] = ChangedBytes(planned.journalled.days.data(), planned.rolled.data());
  const std::uint64_t at = planned.journalled.record * kUserRecordSize + kDayAskedOffset;
  planned.from = at + from;
  planned.to = at + to;
}

// Asks the system to start writing the roll's changes to the device once a block's worth has
// gone out, so that the device works while the roll goes on and the flush waits for little.
class FlushHint {
 public:
  explicit FlushHint(gamedata::WritebackStarter& writeback) : writeback_(writeback) {}
  void Wrote(std::uint64_t from, std::uint64_t to) {
    if (from_ == to_) from_ = from;
    to_ = to;
    if (to_ - from_ >= kFlushHintBytes) Start();
  }
  void Start() {
    if (from_ < to_) writeback_.Start(from_, to_ - from_);
    from_ = to_ = 0;
  }

 private:
  gamedata::WritebackStarter& writeback_;
  std::uint64_t from_ = 0;
  std::uint64_t to_ = 0;
};

// A change to write: the bytes [from, to) of the file.
using Change = std::pair<std::uint64_t, std::uint64_t>;

// The bytes [base, end) of the file, as read into memory and changed there by the roll.
class Piece {
 public:
  // Reads them into `buffer`, which grows as needed and is never shrunk: a vector that grows
  // again fills its new bytes first. They lie in it at the same place in a page of memory as in
  // a page of the file, so that the system's copies between the page cache and the buffer go
  // page to page, never across a page's edge (a tenth faster reads, as measured).
  Piece(gamedata::RecordFile& users, std::uint64_t base, std::uint64_t end,
        std::vector<std::uint8_t>& buffer)
      : base_(base), end_(end) {
    const auto length = static_cast<std::size_t>(end - base);
    if (buffer.size() < length + kPageSize) buffer.resize(length + kPageSize);
    const auto address = reinterpret_cast<std::uintptr_t>(buffer.data());
    bytes_ = buffer.data() + static_cast<std::size_t>((base - address) % kPageSize);
    users.ReadBytes(base, length, bytes_);
  }

  std::uint64_t base() const { return base_; }
  std::uint64_t end() const { return end_; }
  // The byte at `offset` of the file, which the piece holds.
  std::uint8_t* At(std::uint64_t offset) const { return bytes_ + (offset - base_); }

 private:
  std::uint64_t base_;
  std::uint64_t end_;
  std::uint8_t* bytes_;
};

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

// Whether the bytes between two changes in a piece may be written back as read, to join the
// changes in one write. A page of zeros may be a hole, and a bridge must not fill it; a page with
// any other byte is none. A page that reaches past the piece is judged by its part inside.
// Bridges are asked for in rising order, and neighbours often cross the same page: the last page
// found to be none is not looked at again.
class Bridges {
 public:
  explicit Bridges(const Piece& piece) : piece_(piece) {}

  bool Allowed(std::uint64_t from, std::uint64_t to) {
    if (to - from > kLargestBridge) return false;
    for (std::uint64_t page = from / kPageSize * kPageSize; page < to; page += kPageSize) {
      if (page == page_not_hole_) continue;
      const std::uint8_t* begin = piece_.At(std::max(page, piece_.base()));
      const std::uint8_t* stop = piece_.At(std::min(page + kPageSize, piece_.end()));
      if (!AnyByte(begin, stop)) return false;
      page_not_hole_ = page;
    }
    return true;
  }

 private:
  const Piece& piece_;
  std::uint64_t page_not_hole_ = UINT64_MAX;
};

// Writes the `changed` bytes of `piece`, those close together in one write with the bytes between
// them (see Bridges), and the first from `joined` on when that is given (see RollGroup); `joined`
// comes back as the end of the last write, nothing when there was none.
void WriteChanges(gamedata::RecordFile& users, const Piece& piece,
                  const std::vector<Change>& changed, FlushHint& hint,
                  std::optional<std::uint64_t>& joined) {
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
  write_pending();
}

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
// last write (nothing when it wrote none). `buffer` and `changed` are the group's to work in.
std::uint64_t RollGroup(gamedata::RecordFile& users, const std::vector<PlannedRoll>& group,
                        JournalUse use, std::vector<std::uint8_t>& buffer,
                        std::vector<Change>& changed, FlushHint& hint,
                        std::optional<std::uint64_t>& joined) {
  const std::uint64_t base =
      std::min(group.front().journalled.record * kUserRecordSize, joined.value_or(UINT64_MAX));
  const Piece piece(users, base, (group.back().journalled.record + 1) * kUserRecordSize, buffer);
  const std::uint64_t left_as_found = RollInPiece(piece, group, use, changed);
  WriteChanges(users, piece, changed, hint, joined);
  return left_as_found;
}

// Puts the roll's progress marks on disk: the user file flushed, then the mark written into the
// journal and flushed. Where both files allow it, that happens on a thread of its own while the
// roll goes on with the next stretch, so that the roll does not stand still through the four
// waits of every mark: the flush began after the stretch's last write, so the mark still says
// only what is on disk. Each mark waits for the one before it, and a failure in one ends the run
// when the roll comes to the next mark or to its end.
class ProgressMarks {
 public:
  ProgressMarks(gamedata::RecordFile& users, JournalReader& journal)
      : users_(users),
        journal_(journal),
        in_background_(users.AllowsConcurrentCalls() && journal.AllowsConcurrentCalls()) {}
  ProgressMarks(const ProgressMarks&) = delete;
  ProgressMarks& operator=(const ProgressMarks&) = delete;
  ~ProgressMarks() {
    // Only when the roll itself failed: its own failure is the one to report.
    if (marking_.joinable()) marking_.join();
  }

  void Mark(std::uint64_t rolled_below) {
    Wait();
    if (!in_background_) return Put(rolled_below);
    marking_ = std::thread([this, rolled_below]() {
      try {
        Put(rolled_below);
      } catch (...) {
        failure_ = std::current_exception();
      }
    });
  }
  // Until the last mark is on disk; raises its failure.
  void Wait() {
    if (marking_.joinable()) marking_.join();
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  }

 private:
  void Put(std::uint64_t rolled_below) {
    users_.Flush();
    journal_.MarkProgress(rolled_below);
  }

  gamedata::RecordFile& users_;
  JournalReader& journal_;
  const bool in_background_;
  std::thread marking_;
  std::exception_ptr failure_;
};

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
  const std::uint64_t group_from = next.journalled.record * kUserRecordSize;
  while ((more = next_entry(next.journalled))) {
    PlanRoll(next);
    const bool close = next.from - group.back().to <= kLargestBridge;
    if (!close || (next.journalled.record + 1) * kUserRecordSize - group_from > kLargestGroup) {
      return close;
    }
    group.push_back(next);
  }
  return false;
}

// Brings every record of the journal to its roll, a group of close records at a time (see
// RollGroup), skipping those that a progress mark says are rolled and on disk already, and puts a
// progress mark in the journal after each stretch but the last. Gives the number of records left
// as found.
std::uint64_t ApplyJournal(gamedata::RecordFile& users, JournalReader& journal, JournalUse use) {
  std::vector<std::uint8_t> buffer;
  std::vector<Change> changed;
  std::vector<PlannedRoll> group;
  gamedata::WritebackStarter writeback(users);
  FlushHint hint(writeback);
  ProgressMarks marks(users, journal);
  std::uint64_t left_as_found = 0;
  PlannedRoll next;
  bool more = journal.Next(next.journalled);
  while (more && next.journalled.record < journal.rolled_below()) {
    more = journal.Next(next.journalled);
  }
  std::optional<std::uint64_t> stretch_from;
  std::optional<std::uint64_t> joined;  // see RollGroup
  if (more) PlanRoll(next);
  while (more) {
    if (!stretch_from) stretch_from = next.journalled.record * kUserRecordSize;
    const bool close = GatherGroup([&journal](JournalEntry& entry) { return journal.Next(entry); },
                                   next, group, more);
    left_as_found += RollGroup(users, group, use, buffer, changed, hint, joined);
    // Only a group that ended for its size goes on in the next one's first write.
    if (!more || !close) joined.reset();
    const std::uint64_t rolled_below = group.back().journalled.record + 1;
    if (more && rolled_below * kUserRecordSize - *stretch_from >= kRollStretchBytes) {
      marks.Mark(rolled_below);
      stretch_from.reset();
      joined.reset();  // a write across a mark would carry bytes of the stretch it covers
    }
  }
  marks.Wait();
  hint.Start();
  return left_as_found;
}

// The run's own roll of a user file that allows concurrent calls, on a few threads: the system
// copies every piece in and out of its cache on the thread that reads and writes it, and one
// thread did that at half the pace the disk takes the writes. The journal goes in units of
// kEntriesPerUnit entries, each rolled whole by one thread as ApplyJournal rolls the journal (its
// groups, bridges and joins), but no write joins two units. Units are taken in order, so the
// units done from the start advance together, and a progress mark follows on the marks' thread
// each time they pass a stretch beyond the last mark: every record below it is then rolled, and
// the mark flushes the file before it says so. The first failure, of the lowest unit, ends the
// roll once the units under way are done. Recovery stays on one thread: its records are judged
// by content, and it is rare.
class RollOnThreads {
 public:
  static constexpr std::uint64_t kEntriesPerUnit = 4096;
  static std::uint64_t UnitsOf(const JournalReader& journal) {
    return (journal.entries() + kEntriesPerUnit - 1) / kEntriesPerUnit;
  }

  RollOnThreads(gamedata::RecordFile& users, JournalReader& journal)
      : users_(users),
        journal_(journal),
        units_(UnitsOf(journal)),
        unit_done_(static_cast<std::size_t>(units_), false),
        last_record_(static_cast<std::size_t>(units_), 0),
        marks_(users, journal) {}

  void Run(unsigned threads) {
    std::vector<std::thread> helpers;
    // Before any thread starts: a vector that grew later could fail with threads left unjoined.
    helpers.reserve(threads);
    try {
      for (unsigned t = 1; t < threads; ++t) helpers.emplace_back([this]() { RollUnits(); });
    } catch (const std::system_error&) {
      // Fewer threads to be had: those there are, and this one, take every unit all the same.
    }
    RollUnits();
    for (std::thread& helper : helpers) helper.join();
    if (failure_) std::rethrow_exception(failure_);
    marks_.Wait();
  }

 private:
  void RollUnits() {
    std::vector<JournalEntry> entries;
    std::vector<PlannedRoll> group;
    std::vector<std::uint8_t> buffer;
    std::vector<Change> changed;
    // A thread's own: the writes of one thread follow each other in the file, and the ranges of
    // several threads merged into one would span the file between them.
    gamedata::WritebackStarter writeback(users_);
    FlushHint hint(writeback);
    for (;;) {
      const std::uint64_t unit = next_unit_++;
      if (unit >= units_ || stopping_) break;
      try {
        const std::uint64_t first = unit * kEntriesPerUnit;
        journal_.ReadEntries(
            first, static_cast<std::size_t>(std::min(kEntriesPerUnit, journal_.entries() - first)),
            entries);
        RollUnit(entries, group, buffer, changed, hint);
        hint.Start();
        Done(unit, entries.back().record);
      } catch (...) {
        Failed(unit, std::current_exception());
        break;
      }
    }
  }

  void RollUnit(const std::vector<JournalEntry>& entries, std::vector<PlannedRoll>& group,
                std::vector<std::uint8_t>& buffer, std::vector<Change>& changed, FlushHint& hint) {
    std::size_t at = 0;
    const auto next_entry = [&entries, &at](JournalEntry& entry) {
      if (at == entries.size()) return false;
      entry = entries[at++];
      return true;
    };
    PlannedRoll next;
    bool more = next_entry(next.journalled);
    std::optional<std::uint64_t> joined;  // see RollGroup
    if (more) PlanRoll(next);
    while (more) {
      const bool close = GatherGroup(next_entry, next, group, more);
      RollGroup(users_, group, JournalUse::kRoll, buffer, changed, hint, joined);
      if (!more || !close) joined.reset();
    }
  }

  // Unit `unit`, whose last record is `last_record`, is rolled: a mark follows when the units done
  // from the start now reach a stretch beyond the last one.
  void Done(std::uint64_t unit, std::uint64_t last_record) {
    const std::lock_guard<std::mutex> lock(progress_);
    unit_done_[static_cast<std::size_t>(unit)] = true;
    last_record_[static_cast<std::size_t>(unit)] = last_record;
    bool moved = false;
    while (done_below_ < units_ && unit_done_[static_cast<std::size_t>(done_below_)]) {
      rolled_below_ = last_record_[static_cast<std::size_t>(done_below_)] + 1;
      ++done_below_;
      moved = true;
    }
    if (moved && done_below_ < units_ &&
        rolled_below_ * kUserRecordSize - stretch_from_ >= kRollStretchBytes) {
      marks_.Mark(rolled_below_);
      stretch_from_ = rolled_below_ * kUserRecordSize;
    }
  }

  void Failed(std::uint64_t unit, std::exception_ptr failure) {
    const std::lock_guard<std::mutex> lock(progress_);
    stopping_ = true;
    if (!failure_ || unit < failed_unit_) {
      failure_ = std::move(failure);
      failed_unit_ = unit;
    }
  }

  gamedata::RecordFile& users_;
  JournalReader& journal_;
  const std::uint64_t units_;
  std::atomic<std::uint64_t> next_unit_{0};
  std::atomic<bool> stopping_{false};
  std::mutex progress_;  // guards everything below
  std::vector<bool> unit_done_;
  std::vector<std::uint64_t> last_record_;  // of each unit done
  ProgressMarks marks_;
  std::uint64_t done_below_ = 0;    // every unit below it is rolled
  std::uint64_t rolled_below_ = 0;  // and so every record below this one
  std::uint64_t stretch_from_ = 0;  // the file offset of the last mark
  std::exception_ptr failure_;
  std::uint64_t failed_unit_ = 0;
};

// The run's own roll: on threads where both files allow concurrent calls and at least half the
// records are journalled, as ApplyJournal alone otherwise. Where fewer changed, the roll is
// nearly all copying of the bytes its bridges carry, the threads' writes wait for each other on
// the file's lock, and their units lie far apart: a progress mark's flush of the file then has
// the dirty pages of every unit under way to write. At 1M users, 5 % played, one such flush took
// 83 ms and the roll 187 ms against 129 ms on one thread; with every window moving, the units lie
// side by side and four threads took 170 ms against 252 ms.
void RollJournal(gamedata::RecordFile& users, JournalReader& journal) {
  constexpr unsigned kMostThreads = 4;
  const unsigned processors = std::thread::hardware_concurrency();
  const std::uint64_t units = RollOnThreads::UnitsOf(journal);
  const bool dense = journal.entries() * 2 >= journal.header().record_count;
  if (!users.AllowsConcurrentCalls() || !journal.AllowsConcurrentCalls() || processors < 2 ||
      units < 2 || !dense) {
    ApplyJournal(users, journal, JournalUse::kRoll);
    return;
  }
  RollOnThreads(users, journal).Run(std::min(kMostThreads, processors));
}

// No directory flush follows: a journal that comes back after a power cut is removed again, as
// damaged, incomplete or stale, by the next run.
void RemoveJournal(platform::FileSystem& files, const std::string& name) {
  gamedata::StopOnFailure(files.Remove(name), gamedata::FileOperation::kRemove,
                          gamedata::GameFileId::kJournal);
}

}  // namespace

gamedata::RunError JournalNotAFileError() {
  return gamedata::OwnFileNotAFileError(gamedata::kJournalFile);
}

gamedata::RunError UserFileReplacedError() {
  return gamedata::RunError(gamedata::kErrorFileNotFound,
                            gamedata::FileOperation::kUserFileReplaced,
                            gamedata::GameFileId::kUsers);
}

gamedata::RunError UserFileShorterThanJournalError() {
  return gamedata::RunError(gamedata::kErrorShortRead, gamedata::FileOperation::kFinishRoll,
                            gamedata::GameFileId::kUsers);
}

namespace {

// Stops the run unless the user file's name, as the directory spells it, still leads to `users`,
// the file the run has just rolled: the game saves its file whole by a rename, and a roll
// recorded for the file it replaced would leave the one in place unrolled, and every later run
// of the day saying that nothing changed. `journal`'s marks, of the file rolled, are forgotten
// first. One look at the name, and no flush unless it fails; a file system that gives a new file
// the number of the one it replaced (fusefat) passes it for the same, as before this look.
void StopUnlessStillInPlace(platform::FileSystem& files, gamedata::DirectoryListing& listing,
                            gamedata::RecordFile& users, JournalReader* journal) {
  const platform::FileIdentity rolled = users.Identify();
  const std::string name =
      listing.Spelling(files, gamedata::kUserFile).value_or(gamedata::kUserFile.name);
  platform::EntryInfo info;
  const platform::Status inspected = files.Inspect(name, info);
  if (inspected.kind() != platform::ErrorKind::kNotFound) {
    gamedata::StopOnFailure(inspected, gamedata::FileOperation::kInspect,
                            gamedata::GameFileId::kUsers);
    if (info.identity == rolled) return;
  }
  if (journal != nullptr) journal->ForgetProgress();
  throw UserFileReplacedError();
}

// The journal that a stopped run left, as the directory spells its name in `name`, when there is
// one that is complete. One that is incomplete or not ours gives nothing, with what became of it
// in `loss`: the caller removes it once it knows that no roll the witness saw begin needs it. A
// link of its name stops the run (gamedata/own_file.h): removed, it could take with it the only
// word that a roll began, if it leads to the journal of one.
std::optional<JournalReader> OpenLeftJournal(platform::FileSystem& files,
                                             gamedata::DirectoryListing& listing, std::string& name,
                                             JournalLoss& loss) {
  loss = JournalLoss::kMissing;
  const std::optional<gamedata::GameEntry> entry =
      gamedata::FindOwnFile(files, listing, gamedata::kJournalFile);
  if (!entry) return std::nullopt;
  name = entry->name;
  const platform::EntryInfo& info = entry->info;
  std::optional<JournalReader> journal = JournalReader::Open(
      gamedata::RecordFile::OpenExisting(files, listing, gamedata::kJournalFile));
  // Cut short while it was written (so before any record was touched), or not ours; or, where the
  // witness saw its roll begin, damaged since.
  if (!journal) loss = info.size == 0 ? JournalLoss::kEmpty : JournalLoss::kDamaged;
  return journal;
}

// Where the witness saw a roll begin that no journal can finish: goes on only when the user file
// shows that no window of it has moved.
void RequireNoWindowMoved(platform::FileSystem& files, gamedata::DirectoryListing& listing,
                          const StoredWitness& witness, const std::optional<RollRecord>& record,
                          JournalLoss loss) {
  const std::optional<BegunRoll> begun = UnrecordedBegunRoll(witness, record);
  if (begun && !UserFileAsBegun(files, listing, *begun)) throw UnfinishableRollError(*begun, loss);
}

// The witness of a roll that `record` shows completed, where the witness's own write of it was
// lost (a run stopped between the record and the witness): made now, as that run would have
// made it.
void CatchUpWitness(const platform::Platform& platform, gamedata::DirectoryListing& listing,
                    StoredWitness& witness, const RollRecord& record) {
  const bool witnessed = witness.state == StoredWitness::State::kPresent;
  if (witnessed && witness.found.last && witness.found.last->sequence >= record.sequence) return;
  WitnessState before = witnessed ? witness.found : WitnessState{};
  before.begun.reset();
  WriteWitness(platform.files, listing, platform.breaks, witness, WitnessAfterRoll(before, record));
}

}  // namespace

WitnessState WitnessBefore(const StoredWitness& witness, const std::optional<RollRecord>& last) {
  WitnessState before;
  before.last = last;
  if (witness.state == StoredWitness::State::kPresent) {
    before.forgotten_through = witness.found.forgotten_through;
  }
  return before;
}

std::optional<RollRecord> FinishLastRoll(const platform::Platform& platform,
                                         gamedata::DirectoryListing& listing,
                                         std::optional<RollRecord>& record,
                                         const platform::LocalTime& now, StoredWitness& witness) {
  platform::FileSystem& files = platform.files;
  std::string name;
  JournalLoss loss = JournalLoss::kMissing;
  std::optional<JournalReader> journal = OpenLeftJournal(files, listing, name, loss);
  if (!journal) {
    RequireNoWindowMoved(files, listing, witness, record, loss);
    // A roll the witness saw begin that the record shows complete: its journal's removal was
    // lost with the witness's last write, or the journal was removed since.
    const bool begun = witness.state == StoredWitness::State::kPresent && witness.found.begun;
    if (begun && record && witness.found.begun->sequence <= record->sequence) {
      CatchUpWitness(platform, listing, witness, *record);
    }
    if (loss != JournalLoss::kMissing) RemoveJournal(files, name);
    return std::nullopt;
  }
  JournalHeader header = journal->header();
  // The first release kept no record, so its journal is never stale. Its roll most likely began
  // in the night of the day the operator upgrades on and runs again: taken for today's, it is not
  // followed by a second roll today, which would cost every user a day.
  if (header.of_first_release) header.roll = {record ? record->sequence + 1 : 1, now, {}, {}};
  // The roll completed and was recorded; only the journal's removal was lost.
  if (!header.of_first_release && record && header.roll.sequence <= record->sequence) {
    journal->Close();
    RequireNoWindowMoved(files, listing, witness, record, JournalLoss::kMissing);
    CatchUpWitness(platform, listing, witness, *record);
    RemoveJournal(files, name);
    return header.roll;
  }

  std::optional<gamedata::RecordFile> users;
  if (gamedata::FilePresent(files, listing, gamedata::kUserFile)) {
    users.emplace(gamedata::RecordFile::OpenExisting(files, listing, gamedata::kUserFile));
  }
  platform.console.Write("Finishing the last roll-over..");
  // An older copy of the file, restored in place: which of its records the roll reached is
  // beyond knowing, so the operator decides.
  if (!users || users->SizeInBytes() / kUserRecordSize < header.record_count) {
    throw UserFileShorterThanJournalError();
  }
  RollRecordWriter record_writer(files, listing, platform.breaks);
  const std::uint64_t left_as_found = ApplyJournal(*users, *journal, JournalUse::kRecovery);
  users->Flush();
  StopUnlessStillInPlace(files, listing, *users, &*journal);
  users->Close();
  journal->Close();
  // Recorded before the journal goes: from here on the journal is stale.
  const WitnessState before = WitnessBefore(witness, record);
  // The journal does not say whether FORCE made the roll; the witness that saw it begin does.
  const bool witnessed = witness.state == StoredWitness::State::kPresent && witness.found.begun;
  const bool forced = witnessed && witness.found.begun->sequence == header.roll.sequence &&
                      witness.found.begun->forced;
  record = NextRollRecord(record, header.roll.sequence, header.roll.started, forced);
  record_writer.Write(*record);
  WriteWitness(files, listing, platform.breaks, witness, WitnessAfterRoll(before, *record));
  RemoveJournal(files, name);
  platform.console.Write(".Done!");
  if (left_as_found > 0) {
    platform.console.Write(" " + std::to_string(left_as_found) + " records left as found");
  }
  platform.console.Write("\n");
  return header.roll;
}

void RollOverUserFile(const platform::Platform& platform, gamedata::DirectoryListing& listing,
                      UserScan& scan, StoredWitness& witness,
                      const std::optional<RollRecord>& previous) {
  JournalWriter& journal = *scan.journal;
  gamedata::RecordFile& file = scan.users;
  const RollRecord& roll = journal.header().roll;
  const WitnessState before = WitnessBefore(witness, previous);
  if (journal.entries() == 0) {
    // Every window is zeros: nothing moves, but the day is rolled all the same.
    journal.Abandon();
    // Nothing rolled, so nothing to finish: the next run rolls the file in place from the start.
    StopUnlessStillInPlace(platform.files, listing, file, nullptr);
    file.Close();
    WriteRollRecord(platform.files, listing, platform.breaks, roll);
    WriteWitness(platform.files, listing, platform.breaks, witness, WitnessAfterRoll(before, roll));
    return;
  }
  // A witness that is not there yet (or is damaged) is put in place whole before the roll, while
  // no other replacement holds the working file; from then on it is written in place.
  if (witness.state != StoredWitness::State::kPresent) {
    WriteWitness(platform.files, listing, platform.breaks, witness, before);
  }
  // Before the journal is kept on a failure: a record that cannot be replaced stops the run with
  // the incomplete journal removed, as any failure before the roll.
  RollRecordWriter record(platform.files, listing, platform.breaks);
  journal.KeepOnFailure();
  // A write the file-size limit (or a medium that refuses writes) refuses shows at the last
  // bytes to change as well as anywhere: writing the bytes of the last record that its roll
  // changes back as they are, before the journal is committed, turns what would be a roll that no
  // run can finish (until the cause is gone) into an error before any window has moved.
  if (const auto& last = journal.last()) {
    DayBytes rolled = last->days;
    RollDays(rolled.data());
    const auto [from, to] = ChangedBytes(last->days.data(), rolled.data());
    const std::uint64_t at = last->record * kUserRecordSize + kDayAskedOffset + from;
    DayBytes days;
    file.ReadBytes(at, to - from, days.data());
    file.WriteBytes(at, to - from, days.data());
  }
  // No break is honoured from here on: the journal would finish the roll in the next run, but a
  // roll once begun takes a second or two at most.
  JournalReader entries = journal.Commit();
  // On disk before the first write to the user file: from here on, a journal that goes missing or
  // is damaged can no longer pass for one whose roll never began.
  WitnessState begun = before;
  begun.begun = BegunRoll{roll.sequence,     roll.started,          journal.header().record_count,
                          entries.entries(), entries.check_value(), WasForced(roll, 0)};
  WriteWitness(platform.files, listing, platform.breaks, witness, begun);
  RollJournal(file, entries);
  file.Flush();
  StopUnlessStillInPlace(platform.files, listing, file, &entries);
  entries.Close();
  file.Close();
  // Recorded before the journal goes: from here on the journal is stale.
  record.Write(roll);
  WriteWitness(platform.files, listing, platform.breaks, witness, WitnessAfterRoll(before, roll));
  journal.Remove();
}

}  // namespace rankwell::toplist
