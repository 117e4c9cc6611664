// A scan of a whole record file whose work on each block may run on threads of its own while
// what it finds is taken on the calling thread, block by block in file order. The system copies a
// block out of its cache on the thread that reads it, and the copy and the work on the records
// then cost more than the file's own reading: on a few threads, both go at a few times the speed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include "gamedata/record_file.h"
#include "io/block_hand_over.h"
#include "platform/break_watch.h"

namespace rankwell::io {

// How many threads read a scan of the first `count` records of `file`: none (the calling thread
// alone) for a file whose calls must keep one order (see File::AllowsConcurrentCalls), for a scan
// of a few blocks, or on a machine of one processor.
unsigned ScanThreads(const gamedata::RecordFile& file, std::uint64_t count);

namespace block_scan_detail {

// The blocks of a file of `count` records, `per_block` records each (the last one may hold fewer).
struct BlockRange {
  std::uint64_t count;
  std::size_t per_block;
  std::uint64_t blocks() const { return (count + per_block - 1) / per_block; }
  std::uint64_t first(std::uint64_t block) const { return block * per_block; }
  std::size_t records(std::uint64_t block) const {
    return static_cast<std::size_t>(std::min<std::uint64_t>(per_block, count - first(block)));
  }
};

// Stops the readers and waits for them on every way out, a failure included.
class Readers {
 public:
  explicit Readers(BlockHandOver& hand_over) : hand_over_(hand_over) {}
  Readers(const Readers&) = delete;
  Readers& operator=(const Readers&) = delete;
  ~Readers() { StopAll(); }
  template <typename Read>
  void Start(Read&& read) {
    threads_.emplace_back(std::forward<Read>(read));
  }
  void StopAll() {
    hand_over_.Stop();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
  }

 private:
  BlockHandOver& hand_over_;
  std::vector<std::thread> threads_;
};

inline constexpr unsigned kSlotsPerThread = 8;

template <typename Findings, typename Work, typename Take>
bool ScanOnThreads(gamedata::RecordFile& file, const BlockRange& range, unsigned threads,
                   Work& work, Take& take, platform::BreakWatch* breaks) {
  // Findings are small beside a block, so each thread may run a few blocks ahead of the taker
  // and seldom waits for it. A multiple of `threads`: each slot has one reader.
  const std::size_t slot_count = std::size_t{kSlotsPerThread} * threads;
  BlockHandOver hand_over(slot_count);
  std::vector<Findings> slots(slot_count);
  Readers readers(hand_over);
  try {
    for (unsigned reader = 0; reader < threads; ++reader) {
      readers.Start([&, reader]() {
        std::vector<std::uint8_t> block;
        for (std::uint64_t b = reader; b < range.blocks(); b += threads) {
          if (!hand_over.WaitToFill(b)) return;
          std::exception_ptr failure;
          try {
            // Inside: no failure may leave a thread, and a block that memory cannot be had for
            // fails as the scan on one thread fails.
            block.resize(range.per_block * file.layout().record_size);
            file.Read(range.first(b), range.records(b), block.data());
            work(range.first(b), range.records(b), block.data(), slots[hand_over.SlotOf(b)]);
          } catch (...) {
            failure = std::current_exception();
          }
          hand_over.Filled(b, failure);
          if (failure) return;
        }
      });
    }
  } catch (const std::system_error&) {
    // No thread to be had: the scan goes on the calling thread alone, from the start.
    readers.StopAll();
    return false;
  }
  for (std::uint64_t b = 0; b < range.blocks(); ++b) {
    if (breaks != nullptr) gamedata::StopIfBreakRequested(*breaks);
    if (const std::exception_ptr failure = hand_over.WaitFor(b)) std::rethrow_exception(failure);
    take(slots[hand_over.SlotOf(b)]);
    hand_over.Emptied(b);
  }
  return true;
}

}  // namespace block_scan_detail

// Reads the first `count` records of `file` block by block. For each block, `work(first,
// records, bytes, findings)` looks at its `records` whole records from record `first` (on any
// thread, so it may only read what it shares) and puts what it finds into `findings`, left as the
// previous block's work left it (or default-made); `take(findings)` then runs on the calling
// thread, block after block in file order. A failure to read, and one of `work`, ends the scan
// when the taker comes to its block: so it fails where a scan on one thread fails, with the
// blocks before taken. With `breaks`, an operator's break is looked for before each block. On
// `threads` 0, everything runs on the calling thread, block after block, in one order of calls.
template <typename Findings, typename Work, typename Take>
void ScanBlocks(gamedata::RecordFile& file, std::uint64_t count, unsigned threads, Work&& work,
                Take&& take, platform::BreakWatch* breaks = nullptr) {
  const block_scan_detail::BlockRange range{count, gamedata::RecordsPerBlock(file.layout())};
  if (range.blocks() == 0) return;
  if (threads > 0 &&
      block_scan_detail::ScanOnThreads<Findings>(file, range, threads, work, take, breaks)) {
    return;
  }
  Findings findings{};
  file.ForEachBlock(
      count,
      [&](std::uint64_t first, std::size_t records, const std::uint8_t* bytes) {
        work(first, records, bytes, findings);
        take(findings);
      },
      breaks);
}

}  // namespace rankwell::io
