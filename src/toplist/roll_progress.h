// Internal to the roll (roll_writes.cpp, roll_threads.cpp): the progress marks a roll puts in its
// journal after each stretch of the user file.
#pragma once

#include <cstdint>
#include <exception>
#include <thread>
#include <utility>

#include "gamedata/record_file.h"
#include "toplist/roll_journal.h"

namespace rankwell::toplist {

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

}  // namespace rankwell::toplist
