// Starts the writeback of what was just written to a file, off the writer's thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "gamedata/record_file.h"

namespace rankwell::gamedata {

// Hands ranges of a file to RecordFile::StartFlush. Starting a writeback is not free: the system
// prepares and submits the pages in the calling thread, which on Linux costs about a fifth of the
// time a roll spends in the kernel. Where the file allows concurrent calls, a thread of its own
// makes the calls, in the order they came, while the caller goes on writing; where it does not
// (or no thread can be had), each call is made at once, in the caller's thread. Ranges handed
// over while the thread is still busy go out as one call from the first to the last of them, in
// rising order as they came; every range is started before the object is gone, and the file
// must outlive it.
class WritebackStarter {
 public:
  explicit WritebackStarter(RecordFile& file);
  WritebackStarter(const WritebackStarter&) = delete;
  WritebackStarter& operator=(const WritebackStarter&) = delete;
  ~WritebackStarter();

  void Start(std::uint64_t offset, std::uint64_t length);

 private:
  void StartQueued() noexcept;

  RecordFile& file_;
  std::mutex mutex_;
  std::condition_variable queued_;
  // Under mutex_: the bytes [from_, to_) wait to be started, and whether the owner is done.
  std::uint64_t from_ = 0;
  std::uint64_t to_ = 0;
  bool ending_ = false;
  std::thread thread_;
};

}  // namespace rankwell::gamedata
