#include "io/writeback_starter.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <utility>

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

WritebackStarter::WritebackStarter(gamedata::RecordFile& file) : file_(file) {
  if (!file.AllowsConcurrentCalls()) return;
  try {
    thread_ = std::thread([this]() { StartQueued(); });
  } catch (const std::system_error&) {
    // No thread to be had: the hints are made in the caller's thread, as they would be anyway.
  }
}

WritebackStarter::~WritebackStarter() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (held_from_ < held_to_) Queue(held_from_, held_to_);
    ending_ = true;
  }
  queued_.notify_one();
  thread_.join();
}

void WritebackStarter::Start(std::uint64_t offset, std::uint64_t length) {
  if (!thread_.joinable()) return file_.StartFlush(offset, length);
  if (length == 0) return;
  const std::uint64_t end = offset + length;
  const auto stretch_of = [](std::uint64_t at) { return at / kCachePageBytes; };
  using Range = std::pair<std::uint64_t, std::uint64_t>;
  std::optional<Range> left_behind;
  if (held_from_ < held_to_ && offset >= held_to_ &&
      stretch_of(offset) > stretch_of(held_to_ - 1)) {
    left_behind.emplace(held_from_, held_to_);
    held_from_ = held_to_ = 0;
  }
  Join(held_from_, held_to_, offset, end);
  std::optional<Range> settled;
  if (const std::uint64_t boundary = stretch_of(held_to_) * kCachePageBytes;
      boundary > held_from_) {
    settled.emplace(held_from_, boundary);
    held_from_ = boundary;
  }
  if (!left_behind && !settled) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (left_behind) Queue(left_behind->first, left_behind->second);
    if (settled) Queue(settled->first, settled->second);
  }
  queued_.notify_one();
}

void WritebackStarter::Queue(std::uint64_t from, std::uint64_t to) {
  Join(from_, to_, from, to);
}

void WritebackStarter::StartQueued() noexcept {
  // StartFlush reports nothing and throws nothing; should the lock ever fail, the hints stop
  // and the flush to come does all the work, as it would without them.
  try {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      queued_.wait(lock, [this]() { return ending_ || from_ < to_; });
      if (from_ == to_) return;  // and the owner is done
      const std::uint64_t from = from_;
      const std::uint64_t to = to_;
      from_ = to_ = 0;
      lock.unlock();
      file_.StartFlush(from, to - from);
      lock.lock();
    }
  } catch (...) {
  }
}

}  // namespace rankwell::io
