#include "io/background_writer.h"

namespace rankwell::io {

BackgroundWriter::BackgroundWriter(gamedata::RecordFile& file, WritebackStarter& writeback)
    : file_(file), writeback_(writeback), worker_(file.AllowsConcurrentCalls(), 1) {}

void BackgroundWriter::Write(std::uint64_t offset, AlignedBytes& bytes) {
  // One piece under way at a time: the caller fills the next while it goes out, and the memory
  // held is two pieces, however long the file.
  worker_.Drain();
  queued_.swap(bytes);
  bytes.clear();
  worker_.Post([this, offset]() { WriteQueued(offset); });
}

void BackgroundWriter::Finish() {
  worker_.Drain();
}

void BackgroundWriter::WriteQueued(std::uint64_t offset) {
  file_.WriteBytes(offset, queued_.size(), queued_.data());
  writeback_.Start(offset, queued_.size());
}

}  // namespace rankwell::io
