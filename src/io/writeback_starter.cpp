#include "io/writeback_starter.h"

#include <algorithm>

namespace rankwell::io {

namespace {

// Makes [from, to) the least range that holds itself and [add_from, add_to); an empty one holds
// nothing.
void Join(std::uint64_t& from, std::uint64_t& to, std::uint64_t add_from, std::uint64_t add_to) {
  if (from == to) {
    from = add_from;
    to = add_to;
  } else {
    from = std::min(from, add_from);
    to = std::max(to, add_to);
  }
}

}  // namespace

WritebackStarter::WritebackStarter(gamedata::RecordFile& file)
    : file_(file), worker_(file.AllowsConcurrentCalls(), 1) {}

WritebackStarter::~WritebackStarter() {
  if (!worker_.in_background()) return;
  // StartFlush reports nothing and throws nothing; should a lock or a job's memory fail, the
  // hints stop and the flush to come does all the work, as it would without them.
  try {
    if (held_from_ < held_to_) Queue(held_from_, held_to_);
    worker_.Drain();
  } catch (...) {
  }
}

void WritebackStarter::Start(std::uint64_t offset, std::uint64_t length) {
  if (!worker_.in_background()) return file_.StartFlush(offset, length);
  if (length == 0) return;
  const std::uint64_t end = offset + length;
  const auto stretch_of = [](std::uint64_t at) { return at / kCachePageBytes; };
  if (held_from_ < held_to_ && offset >= held_to_ &&
      stretch_of(offset) > stretch_of(held_to_ - 1)) {
    Queue(held_from_, held_to_);
    held_from_ = held_to_ = 0;
  }
  Join(held_from_, held_to_, offset, end);
  if (const std::uint64_t boundary = stretch_of(held_to_) * kCachePageBytes;
      boundary > held_from_) {
    Queue(held_from_, boundary);
    held_from_ = boundary;
  }
}

void WritebackStarter::Queue(std::uint64_t from, std::uint64_t to) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    Join(from_, to_, from, to);
    if (job_waiting_) return;
    job_waiting_ = true;
  }
  worker_.Post([this]() { StartQueued(); });
}

void WritebackStarter::StartQueued() {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    from = from_;
    to = to_;
    from_ = to_ = 0;
    job_waiting_ = false;
  }
  if (from < to) file_.StartFlush(from, to - from);
}

}  // namespace rankwell::io
