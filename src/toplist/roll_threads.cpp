#include "toplist/roll_threads.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "io/writeback_starter.h"
#include "toplist/roll_pieces.h"
#include "toplist/roll_progress.h"
#include "toplist/roll_writes.h"
#include "toplist/user_roll.h"

namespace rankwell::toplist {
namespace {

using gamedata::kUserRecordSize;

// The run's own roll of a user file that allows concurrent calls, on a few threads: the system
// copies every piece in and out of its cache on the thread that reads and writes it, and one
// thread did that at half the pace the disk takes the writes. The journal goes in units of
// kEntriesPerUnit entries, each rolled whole by one thread as ApplyJournal rolls the journal (its
// groups, bridges and joins), so that a thread writes a part of the file of its own, front to
// back. A unit's last write goes on to where the next unit's first begins, and that one begins
// at its first record, both bridged like any other: the units' writes meet, and the disk sees one
// run where the changes lie close. Units are taken in order, so the units done from the start
// advance together; the writeback of what they cover is started from there, by one starter, in
// ranges as long as the disk's largest requests allow, and the progress marks follow them (see
// ProgressMarks): every record below the units done is rolled. The first failure, of the lowest
// unit, ends the roll once the units under way are done. Recovery stays on one thread: its
// records are judged by content, and it is rare.
class RollOnThreads {
 public:
  // Larger units would make the units done from the start pass a stretch in fewer places, and
  // leave a roll on a file of a few stretches with no mark where one was due.
  static constexpr std::uint64_t kEntriesPerUnit = 4096;
  // Read from the journal at a time, so that the memory a thread holds stays small.
  static constexpr std::uint64_t kEntriesPerRead = 4096;
  static std::uint64_t UnitsOf(const JournalReader& journal) {
    return (journal.entries() + kEntriesPerUnit - 1) / kEntriesPerUnit;
  }

  RollOnThreads(gamedata::RecordFile& users, JournalReader& journal)
      : users_(users),
        journal_(journal),
        units_(UnitsOf(journal)),
        unit_done_(static_cast<std::size_t>(units_), false),
        last_record_(static_cast<std::size_t>(units_), 0),
        rolling_from_(static_cast<std::size_t>(units_), 0),
        writeback_(users),
        marks_(users, journal, 0) {}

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
    marks_.Finish();
    writeback_.Start(started_below_, rolled_below_ * kUserRecordSize - started_below_);
  }

 private:
  void RollUnits() {
    std::vector<JournalEntry> entries;
    std::vector<PlannedRoll> group;
    std::vector<std::uint8_t> buffer;
    std::vector<Change> changed;
    // The writeback is started from the units done (see Done).
    FlushHint no_hint;
    for (;;) {
      const std::uint64_t unit = next_unit_++;
      if (unit >= units_ || stopping_) break;
      try {
        const std::uint64_t first = unit * kEntriesPerUnit;
        const std::uint64_t count = std::min(kEntriesPerUnit, journal_.entries() - first);
        const std::optional<std::uint64_t> last_record =
            RollUnit(unit, first, count, entries, group, buffer, changed, no_hint);
        if (!last_record) break;
        Done(unit, *last_record);
      } catch (...) {
        Failed(unit, std::current_exception());
        break;
      }
    }
  }

  // Rolls unit `unit`, the `count` entries from entry `first` on, and gives the last one's record;
  // nothing when the roll stopped on another thread's failure before the unit was done.
  std::optional<std::uint64_t> RollUnit(std::uint64_t unit, std::uint64_t first,
                                        std::uint64_t count, std::vector<JournalEntry>& entries,
                                        std::vector<PlannedRoll>& group,
                                        std::vector<std::uint8_t>& buffer,
                                        std::vector<Change>& changed, FlushHint& hint) {
    std::uint64_t read = 0;
    std::size_t at = 0;
    entries.clear();
    // Where the next unit's first write begins, its first record's: known once the last piece is
    // read, before the last group is rolled.
    std::optional<std::uint64_t> until;
    const auto next_entry = [&](JournalEntry& entry) {
      if (at == entries.size()) {
        if (read == count) return false;
        const std::uint64_t piece = std::min(kEntriesPerRead, count - read);
        // The last piece brings the next unit's first entry with it: a read of the journal, past
        // the cache a wait for the disk, is not made for one entry.
        const bool next_unit = read + piece == count && first + count < journal_.entries();
        journal_.ReadEntries(first + read, static_cast<std::size_t>(piece + (next_unit ? 1 : 0)),
                             entries);
        if (next_unit) {
          until = entries.back().record * kUserRecordSize;
          entries.pop_back();
        }
        read += piece;
        at = 0;
      }
      entry = entries[at++];
      return true;
    };
    PlannedRoll next;
    bool more = next_entry(next.journalled);
    // The unit's first write begins at its first record, where the unit before ends its last.
    std::optional<std::uint64_t> joined;
    if (first > 0) joined = next.journalled.record * kUserRecordSize;
    PlanRoll(next);
    std::uint64_t last_record = next.journalled.record;
    while (more) {
      const bool close = GatherGroup(next_entry, next, group, more);
      last_record = group.back().journalled.record;
      const std::uint64_t rolled_to = RollingFrom(unit, group.front().journalled.record);
      if (!marks_.MakeRoom((last_record + 1) * kUserRecordSize, rolled_to)) return std::nullopt;
      RollGroup(users_, group, JournalUse::kRoll, buffer, changed, hint, joined,
                more ? std::nullopt : until);
      if (!more || !close) joined.reset();
    }
    return last_record;
  }

  // Unit `unit` has rolled its journalled records below `record`, its writes returned. Only the
  // lowest unit not done knows that every journalled record below them is rolled: the units
  // before it are done, and its own groups before this one. Gives `record` then, 0 otherwise; a
  // unit that becomes the lowest while it waits for room has it claimed for it by Done.
  std::uint64_t RollingFrom(std::uint64_t unit, std::uint64_t record) {
    const std::lock_guard<std::mutex> lock(progress_);
    rolling_from_[static_cast<std::size_t>(unit)] = record;
    return done_below_ == unit ? record : 0;
  }

  // Unit `unit`, whose last record is `last_record`, is rolled: the units done from the start may
  // now reach further, and their writeback and marks follow.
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
    if (!moved) return;
    const std::uint64_t done_to = rolled_below_ * kUserRecordSize;
    if (done_to - started_below_ >= kFlushHintBytes) {
      writeback_.Start(started_below_, done_to - started_below_);
      started_below_ = done_to;
    }
    // The lowest unit not done may wait for room past a gap that no mark of the units before it
    // reaches: what it has rolled is claimed with theirs.
    const bool more = done_below_ < units_;
    marks_.Rolled(
        more ? std::max(rolled_below_, rolling_from_[static_cast<std::size_t>(done_below_)])
             : rolled_below_,
        more);
  }

  void Failed(std::uint64_t unit, std::exception_ptr failure) {
    const std::lock_guard<std::mutex> lock(progress_);
    stopping_ = true;
    marks_.Stop();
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
  // Of each unit begun: every journalled record of it below this one is rolled.
  std::vector<std::uint64_t> rolling_from_;
  io::WritebackStarter writeback_;
  ProgressMarks marks_;
  std::uint64_t done_below_ = 0;     // every unit below it is rolled
  std::uint64_t rolled_below_ = 0;   // and so every record below this one
  std::uint64_t started_below_ = 0;  // the writeback is started of every byte below this one
  std::exception_ptr failure_;
  std::uint64_t failed_unit_ = 0;
};

}  // namespace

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

}  // namespace rankwell::toplist
