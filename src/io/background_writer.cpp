#include "io/background_writer.h"

#include <system_error>
#include <utility>

namespace rankwell::io {

BackgroundWriter::BackgroundWriter(gamedata::RecordFile& file, WritebackStarter& writeback)
    : file_(file), writeback_(writeback) {
  if (!file.AllowsConcurrentCalls()) return;
  try {
    thread_ = std::thread([this]() { WriteQueued(); });
  } catch (const std::system_error&) {
    // No thread to be had: every piece is written in the caller's thread.
  }
}

BackgroundWriter::~BackgroundWriter() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void BackgroundWriter::Write(std::uint64_t offset, std::vector<std::uint8_t>& bytes) {
  if (!thread_.joinable()) {
    file_.WriteBytes(offset, bytes.size(), bytes.data());
    writeback_.Start(offset, bytes.size());
    bytes.clear();
    return;
  }
  {
    std::unique_lock<std::mutex> lock(mutex_);
    WaitUntilIdle(lock);
    queued_.swap(bytes);
    queued_at_ = offset;
    has_queued_ = true;
  }
  bytes.clear();
  changed_.notify_all();
}

void BackgroundWriter::Finish() {
  if (!thread_.joinable()) return;
  std::unique_lock<std::mutex> lock(mutex_);
  WaitUntilIdle(lock);
}

void BackgroundWriter::WaitUntilIdle(std::unique_lock<std::mutex>& lock) {
  changed_.wait(lock, [this]() { return !has_queued_; });
  if (failure_) std::rethrow_exception(failure_);
}

void BackgroundWriter::WriteQueued() noexcept {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this]() { return ending_ || has_queued_; });
    if (ending_) return;
    // The caller waits for has_queued_ to clear before it touches queued_ again.
    lock.unlock();
    std::exception_ptr failure;
    try {
      file_.WriteBytes(queued_at_, queued_.size(), queued_.data());
      writeback_.Start(queued_at_, queued_.size());
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    // After a failure nothing more is taken: every later Write raises it.
    if (failure) failure_ = failure;
    has_queued_ = false;
    changed_.notify_all();
    if (failure_) {
      changed_.wait(lock, [this]() { return ending_; });
      return;
    }
  }
}

}  // namespace rankwell::io
