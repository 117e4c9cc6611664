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
    io::WritebackStarter writeback(users_);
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
