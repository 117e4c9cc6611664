#include "io/worker_thread.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace rankwell::io {

WorkerThread::WorkerThread(bool in_background, std::size_t most_waiting)
    : most_waiting_(std::max<std::size_t>(most_waiting, 1)) {
  if (!in_background) return;
  waiting_.resize(most_waiting_);
  try {
    thread_ = std::thread([this]() { RunJobs(); });
  } catch (const std::system_error&) {
    // No thread to be had: every job runs in the caller's thread, as it would anyway.
  }
}

WorkerThread::~WorkerThread() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
    DropWaiting();
  }
  changed_.notify_all();
  thread_.join();
}

void WorkerThread::Post(Job job) {
  if (!thread_.joinable()) return job();
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this]() { return failure_ || waiting_count_ < most_waiting_; });
    RaiseFailure();
    waiting_[(first_waiting_ + waiting_count_) % most_waiting_] = std::move(job);
    ++waiting_count_;
  }
  changed_.notify_all();
}

void WorkerThread::Drain() {
  if (!thread_.joinable()) return;
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this]() { return failure_ || (waiting_count_ == 0 && !running_); });
  RaiseFailure();
}

bool WorkerThread::Busy() {
  if (!thread_.joinable()) return false;
  const std::lock_guard<std::mutex> lock(mutex_);
  return running_ || waiting_count_ > 0;
}

void WorkerThread::RaiseFailure() const {
  if (failure_) std::rethrow_exception(failure_);
}

void WorkerThread::DropWaiting() {
  for (; waiting_count_ > 0; --waiting_count_) {
    waiting_[first_waiting_] = nullptr;
    first_waiting_ = (first_waiting_ + 1) % most_waiting_;
  }
}

void WorkerThread::RunJobs() noexcept {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this]() { return ending_ || (!failure_ && waiting_count_ > 0); });
    if (ending_) return;
    Job job = std::move(waiting_[first_waiting_]);
    waiting_[first_waiting_] = nullptr;
    first_waiting_ = (first_waiting_ + 1) % most_waiting_;
    --waiting_count_;
    running_ = true;
    lock.unlock();
    std::exception_ptr failure;
    try {
      job();
    } catch (...) {
      failure = std::current_exception();
    }
    // Gone before the lock is taken again: what it holds may take locks of its own to let go.
    job = nullptr;
    lock.lock();
    running_ = false;
    if (failure) {
      failure_ = failure;
      DropWaiting();
    }
    changed_.notify_all();
  }
}

}  // namespace rankwell::io
