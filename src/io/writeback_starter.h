// Starts the writeback of what was just written to a file, off the writer's thread.
#pragma once

#include <cstdint>
#include <mutex>

#include "gamedata/record_file.h"
#include "io/worker_thread.h"

namespace rankwell::io {

// Hands ranges of a file to gamedata::RecordFile::StartFlush. Starting a writeback is not free: the
// system prepares and submits the pages in the calling thread, which on Linux costs about a fifth
// of the time a roll spends in the kernel. Where the file allows concurrent calls, a worker of its
// own makes the calls, in the order they came, while the caller goes on writing; where it does not
// (or no thread can be had), each call is made at once, in the caller's thread. Ranges handed
// over while the thread is still busy go out as one call from the first to the last of them, in
// rising order as they came; every range is started before the object is gone, and the file
// must outlive it. Start is called from one thread at a time.
//
// On the worker, what lies in the same stretch of kCachePageBytes as the end of the last range is
// held back until a later range passes the stretch's end, or leaves it behind, or the object is
// gone. The system caches a file in pages of up to that size, aligned to it, and locks a page
// while it prepares the page's writeback, as a write into it does: the writeback of a page the
// caller is still writing made each wait for the other (see docs/performance.md).
class WritebackStarter {
 public:
  explicit WritebackStarter(gamedata::RecordFile& file);
  WritebackStarter(const WritebackStarter&) = delete;
  WritebackStarter& operator=(const WritebackStarter&) = delete;
  ~WritebackStarter();

  void Start(std::uint64_t offset, std::uint64_t length);

  // The largest page of the system's cache: 2 MiB on Linux (x86-64), where large pages of a
  // cached file are at most the size of a huge page.
  static constexpr std::uint64_t kCachePageBytes = std::uint64_t{2} << 20;

 private:
  // Joins [from, to) to what waits to be started, and hands the worker a job to start it unless
  // one is waiting already.
  void Queue(std::uint64_t from, std::uint64_t to);
  void StartQueued();

  gamedata::RecordFile& file_;
  // The caller's: the bytes [held_from_, held_to_) are not yet handed to the worker.
  std::uint64_t held_from_ = 0;
  std::uint64_t held_to_ = 0;
  std::mutex mutex_;
  // Under mutex_: the bytes [from_, to_) wait to be started, by the job that waits when
  // job_waiting_.
  std::uint64_t from_ = 0;
  std::uint64_t to_ = 0;
  bool job_waiting_ = false;
  // Last: gone first, once every range is started.
  WorkerThread worker_;
};

}  // namespace rankwell::io
