// One thread that runs the jobs handed to it, one at a time and in the order given, while the
// caller goes on: the writer of a file's pieces, the starter of their writeback and the roll's
// progress marks each keep one, so that no helper starts a thread of its own per job.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace rankwell::io {

class WorkerThread {
 public:
  using Job = std::function<void()>;

  // Runs the jobs on a thread of its own when `in_background` holds and a thread can be had, and
  // at once in the caller's thread otherwise. At most `most_waiting` jobs (at least one) wait
  // besides the one under way: what the jobs hold stays bounded, however far ahead the caller is.
  WorkerThread(bool in_background, std::size_t most_waiting);
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;
  // Waits for the job under way and drops those that wait. A failure goes unreported: a worker is
  // gone before its caller has drained it only when the run is ending on a failure of its own.
  ~WorkerThread();

  bool in_background() const { return thread_.joinable(); }

  // Hands `job` over, waiting while `most_waiting` jobs wait. In the caller's thread it runs at
  // once and its failure is raised as it comes. On the thread, a failure of a job is kept: from
  // then on no job runs, and every call of Post or Drain raises it in the caller's thread.
  void Post(Job job);
  // Waits until every job handed over has run; raises a failure.
  void Drain();
  // Whether a job handed over has not yet run to its end.
  bool Busy();

 private:
  void RunJobs() noexcept;
  // Under mutex_.
  void DropWaiting();
  // Under mutex_: raises the failure kept.
  void RaiseFailure() const;

  const std::size_t most_waiting_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Under mutex_: the jobs that wait, `waiting_count_` of them from `first_waiting_` on, in a ring
  // made once, so that handing a job over takes no memory.
  std::vector<Job> waiting_;
  std::size_t first_waiting_ = 0;
  std::size_t waiting_count_ = 0;
  bool running_ = false;
  bool ending_ = false;
  std::exception_ptr failure_;
  std::thread thread_;
};

}  // namespace rankwell::io
