#include "toplist/roll_progress.h"

#include <algorithm>
#include <exception>

#include "gamedata/file_layouts.h"

namespace rankwell::toplist {

ProgressMarks::ProgressMarks(gamedata::RecordFile& users, JournalReader& journal,
                             std::uint64_t from)
    : users_(users),
      journal_(journal),
      rolled_below_(journal.rolled_below()),
      taken_below_(rolled_below_),
      stretch_from_(from),
      worker_(users.AllowsConcurrentCalls() && journal.AllowsConcurrentCalls(), 1) {
  if (worker_.in_background()) room_until_ = RoomAfter(rolled_below_);
}

ProgressMarks::~ProgressMarks() {
  try {
    worker_.Drain();
  } catch (...) {
  }
}

std::uint64_t ProgressMarks::RoomAfter(std::uint64_t on_disk_below) const {
  return on_disk_below * gamedata::kUserRecordSize + kMostUnmarkedBytes;
}

bool ProgressMarks::WaitForRoom(std::uint64_t end, std::uint64_t rolled_to) {
  std::unique_lock<std::mutex> lock(mutex_);
  rolled_below_ = std::max(rolled_below_, rolled_to);
  while (!failed_ && !stopping_ && end > room_until_.load(std::memory_order_relaxed)) {
    // Nothing on its way that would make room: a mark of what is rolled now.
    if (!mark_waiting_ && rolled_below_ > taken_below_) {
      mark_waiting_ = true;
      lock.unlock();
      worker_.Post([this]() { PutLatest(); });
      lock.lock();
      continue;
    }
    changed_.wait(lock);
  }
  if (failed_) {
    lock.unlock();
    worker_.Drain();
  }
  return !stopping_;
}

void ProgressMarks::Stop() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
}

void ProgressMarks::Rolled(std::uint64_t rolled_below, bool more) {
  bool post = false;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    rolled_below_ = std::max(rolled_below_, rolled_below);
    const std::uint64_t at = rolled_below * gamedata::kUserRecordSize;
    if (more && at >= stretch_from_ && at - stretch_from_ >= kRollStretchBytes) {
      stretch_from_ = at;
      post = !mark_waiting_;
      mark_waiting_ = true;
    }
  }
  changed_.notify_all();
  // Outside the lock: in the roll's thread the mark is put on disk right here.
  if (post) worker_.Post([this]() { PutLatest(); });
}

void ProgressMarks::Finish() {
  worker_.Drain();
}

void ProgressMarks::PutLatest() {
  std::uint64_t below = 0;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    mark_waiting_ = false;
    if (rolled_below_ <= taken_below_) return;
    below = taken_below_ = rolled_below_;
  }
  std::exception_ptr failure;
  try {
    // The roll's first mark names the file it is made on, once: asked here, not when the roll
    // begins, as a roll that puts no mark has no use for it (and the look at the name after the
    // roll asks it then).
    if (!journal_.marks_of()) journal_.MarksOf(users_.Identify());
    // Everything below `below` was written before this flush began.
    users_.Flush();
    journal_.MarkProgress(below);
  } catch (...) {
    failure = std::current_exception();
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // The worker keeps the failure for the roll's next call; a roll waiting for room wakes to it.
    if (failure) {
      failed_ = true;
    } else if (worker_.in_background()) {
      room_until_.store(RoomAfter(below));
    }
  }
  changed_.notify_all();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace rankwell::toplist
