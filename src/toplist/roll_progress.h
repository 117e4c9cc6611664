// Internal to the roll (roll_writes.cpp, roll_threads.cpp): the progress marks a roll puts in its
// journal after each stretch of the user file.
#pragma once

#include <cstdint>

#include "gamedata/record_file.h"
#include "io/worker_thread.h"
#include "toplist/roll_journal.h"

namespace rankwell::toplist {

// Puts the roll's progress marks on disk: the user file flushed, then the mark written into the
// journal and flushed. Where both files allow it, that happens on a worker of its own while the
// roll goes on with the next stretch, so that the roll does not stand still through the four
// waits of every mark: the flush began after the stretch's last write, so the mark still says
// only what is on disk. Each mark waits for the one before it, and a failure in one ends the run
// when the roll comes to the next mark or to its end.
class ProgressMarks {
 public:
  ProgressMarks(gamedata::RecordFile& users, JournalReader& journal)
      : users_(users),
        journal_(journal),
        worker_(users.AllowsConcurrentCalls() && journal.AllowsConcurrentCalls(), 1) {}

  void Mark(std::uint64_t rolled_below) {
    Wait();
    worker_.Post([this, rolled_below]() { Put(rolled_below); });
  }
  // Until the last mark is on disk; raises its failure.
  void Wait() { worker_.Drain(); }

 private:
  void Put(std::uint64_t rolled_below) {
    users_.Flush();
    journal_.MarkProgress(rolled_below);
  }

  gamedata::RecordFile& users_;
  JournalReader& journal_;
  // Gone first: only when the roll itself failed is a mark still under way, and the roll's own
  // failure is the one to report.
  io::WorkerThread worker_;
};

}  // namespace rankwell::toplist
