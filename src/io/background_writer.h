// Writes a file piece after piece on a thread of its own while the caller goes on making the next
// piece, where the file allows concurrent calls; in the caller's thread, at once, where it does
// not. The pieces go out in the order given, one at a time, each followed by the start of its
// writeback.
#pragma once

#include <cstdint>

#include "gamedata/record_file.h"
#include "io/aligned_bytes.h"
#include "io/worker_thread.h"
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
  ~BackgroundWriter() = default;

  // Writes `bytes` at `offset`, taking them: `bytes` comes back empty, to be filled again. A write
  // before that failed raises its failure here, and nothing more is written.
  void Write(std::uint64_t offset, AlignedBytes& bytes);
  // Waits until every piece is written; raises a failure.
  void Finish();

 private:
  void WriteQueued(std::uint64_t offset);

  gamedata::RecordFile& file_;
  WritebackStarter& writeback_;
  // The piece being written, which the caller leaves alone until the worker is drained.
  AlignedBytes queued_;
  // Last: gone first, so that no write is under way once the rest goes.
  WorkerThread worker_;
};

}  // namespace rankwell::io
