#include "gamedata/writeback_starter.h"

#include <algorithm>
#include <system_error>

namespace rankwell::gamedata {

WritebackStarter::WritebackStarter(RecordFile& file) : file_(file) {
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
    ending_ = true;
  }
  queued_.notify_one();
  thread_.join();
}

void WritebackStarter::Start(std::uint64_t offset, std::uint64_t length) {
  if (!thread_.joinable()) return file_.StartFlush(offset, length);
  if (length == 0) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (from_ == to_) {
      from_ = offset;
      to_ = offset + length;
    } else {
      from_ = std::min(from_, offset);
      to_ = std::max(to_, offset + length);
    }
  }
  queued_.notify_one();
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

}  // namespace rankwell::gamedata
