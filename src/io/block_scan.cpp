#include "io/block_scan.h"

#include <algorithm>

namespace rankwell::io {

unsigned ScanThreads(const gamedata::RecordFile& file, std::uint64_t count) {
  const block_scan_detail::BlockRange range{count, gamedata::RecordsPerBlock(file.layout())};
  // More threads than this gained nothing on a 485 MB file: the taker's share, the journal's
  // writes, sets the pace. Files of a few blocks are scanned sooner than threads start.
  constexpr unsigned kMostThreads = 4;
  constexpr std::uint64_t kFewestBlocks = 8;
  const unsigned processors = std::thread::hardware_concurrency();
  if (!file.AllowsConcurrentCalls() || processors < 2 || range.blocks() < kFewestBlocks) return 0;
  return std::min(kMostThreads, processors);
}

}  // namespace rankwell::io
