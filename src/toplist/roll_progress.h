// Internal to the roll (roll_writes.cpp, roll_threads.cpp): the progress marks a roll puts in its
// journal as it passes each stretch of the user file.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "gamedata/record_file.h"
#include "io/worker_thread.h"
#include "toplist/roll_journal.h"
#include "toplist/user_roll.h"

namespace rankwell::toplist {

// Puts the roll's progress marks on disk: the user file flushed, then the mark written into the
// journal and flushed. A mark says only what was rolled, every write of it returned, when its
// flush of the user file began, so it never claims a byte that is not on disk.
//
// Where both files allow it, the marks go on disk on a worker of their own, off the roll's way:
// the roll hands a mark over each time it passes a stretch, and goes on. The mark takes, when it
// begins, the furthest the roll has come by then, not the stretch's edge; a mark due while one is
// still waiting to begin is that one. The roll waits only before it would write more than
// kMostUnmarkedBytes past the last mark on disk: a cut roll then leaves at most that much of the
// file to be judged by content, two stretches, however slow the flushes. Elsewhere each mark is
// put on disk at once, at the stretch's edge, in the roll's thread.
//
// MakeRoom and Rolled may be called from several threads at once.
class ProgressMarks {
 public:
  static constexpr std::uint64_t kMostUnmarkedBytes = 2 * kRollStretchBytes;

  // The roll goes on from byte `from` of the user file, with every journalled record below the
  // journal's last mark on disk already.
  ProgressMarks(gamedata::RecordFile& users, JournalReader& journal, std::uint64_t from);
  ProgressMarks(const ProgressMarks&) = delete;
  ProgressMarks& operator=(const ProgressMarks&) = delete;
  // Only when the roll itself failed: a mark handed over still goes on disk (it says only what
  // was rolled), and its failure goes unreported, the roll's own being the one to report.
  ~ProgressMarks();

  // Before the roll writes the file below byte `end`: waits while that lies more than
  // kMostUnmarkedBytes past the last mark on disk. `rolled_to`, where the caller knows it, is a
  // record below which every journalled record is rolled, its writes returned (the first record
  // of the group to come, when nothing journalled lies between it and what is rolled): a mark
  // may then claim the unjournalled records before it, so that a roll whose next record lies far
  // past the last it rolled has a mark to wait for. Raises a mark's failure; false once the roll
  // is stopping (see Stop), when the caller writes nothing more.
  bool MakeRoom(std::uint64_t end, std::uint64_t rolled_to = 0) {
    return end <= room_until_.load(std::memory_order_acquire) || WaitForRoom(end, rolled_to);
  }
  // The roll stops on a failure of its own: a thread waiting for room that only the failed one's
  // progress could make gives up (see MakeRoom).
  void Stop();
  // Every journalled record below `rolled_below` is rolled, its writes returned; `more` when
  // journalled records follow. Hands a mark over when the roll has passed a stretch since the last.
  void Rolled(std::uint64_t rolled_below, bool more);
  // At the roll's end: waits until every mark handed over is on disk. Raises a mark's failure.
  void Finish();

 private:
  bool WaitForRoom(std::uint64_t end, std::uint64_t rolled_to);
  std::uint64_t RoomAfter(std::uint64_t on_disk_below) const;
  // The job of a mark on the worker.
  void PutLatest();

  gamedata::RecordFile& users_;
  JournalReader& journal_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Past this byte the roll waits for a mark; changed under mutex_ (on the worker only).
  std::atomic<std::uint64_t> room_until_{UINT64_MAX};
  // Under mutex_: how far the roll has come, and the marks.
  std::uint64_t rolled_below_;
  std::uint64_t taken_below_;   // by the last mark begun
  std::uint64_t stretch_from_;  // the byte where the roll was when it last handed a mark over
  bool mark_waiting_ = false;   // handed over, not yet begun
  bool failed_ = false;
  bool stopping_ = false;
  // Gone first.
  io::WorkerThread worker_;
};

}  // namespace rankwell::toplist
