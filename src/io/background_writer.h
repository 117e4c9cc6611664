// Writes a file piece after piece on a thread of its own while the caller goes on making the next
// piece, where the file allows concurrent calls; in the caller's thread, at once, where it does
// not. The pieces go out in the order given, one at a time, each followed by the start of its
// writeback.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "gamedata/record_file.h"
#include "io/writeback_starter.h"

namespace rankwell::io {

class BackgroundWriter {
 public:
  // Both must outlive the writer.
  BackgroundWriter(gamedata::RecordFile& file, WritebackStarter& writeback);
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;
  // Waits for a write under way and drops what waits; a failure goes unreported (the run is
  // ending on another).
  ~BackgroundWriter();

  // Writes `bytes` at `offset`, taking them: `bytes` comes back empty, to be filled again. A write
  // before that failed raises its failure here, and nothing more is written.
  void Write(std::uint64_t offset, std::vector<std::uint8_t>& bytes);
  // Waits until every piece is written; raises a failure.
  void Finish();

 private:
  void WriteQueued() noexcept;
  // Under mutex_: nothing queued and nothing being written; raises a failure.
  void WaitUntilIdle(std::unique_lock<std::mutex>& lock);

  gamedata::RecordFile& file_;
  WritebackStarter& writeback_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Under mutex_: the piece to write or being written, and what became of the last.
  std::vector<std::uint8_t> queued_;
  std::uint64_t queued_at_ = 0;
  bool has_queued_ = false;
  bool ending_ = false;
  std::exception_ptr failure_;
  std::thread thread_;
};

}  // namespace rankwell::io
