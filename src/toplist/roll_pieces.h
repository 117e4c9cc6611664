// Internal to the roll (roll_writes.cpp, roll_threads.cpp): a record's planned roll, the piece of
// the file read to roll a group of records in, the bridges that join its changes into one write,
// and the hint that starts the writes on their way. All inline: the roll uses them per record.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "gamedata/file_layouts.h"
#include "gamedata/record_file.h"
#include "io/writeback_starter.h"
#include "toplist/day_changes.h"
#include "toplist/played_days.h"
#include "toplist/roll_journal.h"
#include "toplist/user_record.h"

namespace rankwell::toplist {

// Two changed records less than this far apart go out in one write, with the bytes between them
// written back as just read: on a disk, scattered small writes cost far more than the bytes
// between them (each is a system call, and the flush then goes from page to page), so that
// rolling a file where one user in twenty played took twice as long as rewriting every block.
// Measured on ext4 over a virtio disk; anything from 16 to 64 KiB did about as well.
constexpr std::uint64_t kLargestBridge = std::uint64_t{32} << 10;
// A hole of a sparse file covers whole pages of zeros; no write reaches into one that it need not.
constexpr std::uint64_t kPageSize = 4096;
// The records read and written together span at most this much of the file. The bytes of a
// write are read right before it, and the less a read and its writes carry, the shorter the
// moment in which a write of the game's can fall between them and be undone: with 64 KiB instead
// of 1 MiB, about a ninth as long as measured (see docs/reliability.md), for no more time in all.
constexpr std::uint64_t kLargestGroup = std::uint64_t{64} << 10;
// The writes handed to the system before it is asked to start putting them on the device: the
// largest request a disk takes (4 MiB on a virtio disk, 1,280 KiB on many others), so that the
// writeback of each range goes out in requests of that size, not in one cut short at the range's
// end every megabyte; more would leave the last flush more to wait for.
constexpr std::uint64_t kFlushHintBytes = std::uint64_t{4} << 20;

enum class JournalUse { kRoll, kRecovery };

// A journalled record with its roll worked out once, from its journalled days: the days it rolls
// to, and the bytes of the file [from, to) that the roll changes, where its write falls unless
// the record changed since.
struct PlannedRoll {
  JournalEntry journalled;
  DayBytes rolled{};
  std::uint64_t from = 0;
  std::uint64_t to = 0;
};

// Plans the roll of the entry in `planned.journalled`.
inline void PlanRoll(PlannedRoll& planned) {
  planned.rolled = planned.journalled.days;
  RollDays(planned.rolled.data());
  const auto [from, to] = ChangedBytes(planned.journalled.days.data(), planned.rolled.data());
  const std::uint64_t at =
      planned.journalled.record * gamedata::kUserRecordSize + gamedata::kDayAskedOffset;
  planned.from = at + from;
  planned.to = at + to;
}

// Asks the system to start writing the roll's changes to the device once a block's worth has
// gone out, so that the device works while the roll goes on and the flush waits for little.
// Without a starter it asks nothing: the caller starts the writeback itself.
class FlushHint {
 public:
  FlushHint() = default;
  explicit FlushHint(io::WritebackStarter& writeback) : writeback_(&writeback) {}
  void Wrote(std::uint64_t from, std::uint64_t to) {
    if (writeback_ == nullptr) return;
    if (from_ == to_) from_ = from;
    to_ = to;
    if (to_ - from_ >= kFlushHintBytes) Start();
  }
  void Start() {
    if (from_ < to_) writeback_->Start(from_, to_ - from_);
    from_ = to_ = 0;
  }

 private:
  io::WritebackStarter* writeback_ = nullptr;
  std::uint64_t from_ = 0;
  std::uint64_t to_ = 0;
};

// A change to write: the bytes [from, to) of the file.
using Change = std::pair<std::uint64_t, std::uint64_t>;

// The bytes [base, end) of the file, as read into memory and changed there by the roll.
class Piece {
 public:
  // Reads them into `buffer`, which grows as needed and is never shrunk: a vector that grows
  // again fills its new bytes first. They lie in it at the same place in a page of memory as in
  // a page of the file, so that the system's copies between the page cache and the buffer go
  // page to page, never across a page's edge (a tenth faster reads, as measured).
  Piece(gamedata::RecordFile& users, std::uint64_t base, std::uint64_t end,
        std::vector<std::uint8_t>& buffer)
      : base_(base), end_(end) {
    const auto length = static_cast<std::size_t>(end - base);
    if (buffer.size() < length + kPageSize) buffer.resize(length + kPageSize);
    const auto address = reinterpret_cast<std::uintptr_t>(buffer.data());
    bytes_ = buffer.data() + static_cast<std::size_t>((base - address) % kPageSize);
    users.ReadBytes(base, length, bytes_);
  }

  std::uint64_t base() const { return base_; }
  std::uint64_t end() const { return end_; }
  // The byte at `offset` of the file, which the piece holds.
  std::uint8_t* At(std::uint64_t offset) const { return bytes_ + (offset - base_); }

 private:
  std::uint64_t base_;
  std::uint64_t end_;
  std::uint8_t* bytes_;
};

// Eight bytes at a time: a bridge asks this of every page it would cross.
inline bool AnyByte(const std::uint8_t* begin, const std::uint8_t* end) {
  for (; end - begin >= 8; begin += 8) {
    std::uint64_t word;
    std::memcpy(&word, begin, 8);
    if (word != 0) return true;
  }
  return std::any_of(begin, end, [](std::uint8_t b) { return b != 0; });
}

// Whether the bytes between two changes in a piece may be written back as read, to join the
// changes in one write. A page of zeros may be a hole, and a bridge must not fill it; a page with
// any other byte is none. A page that reaches past the piece is judged by its part inside.
// Bridges are asked for in rising order, and neighbours often cross the same page: the last page
// found to be none is not looked at again.
class Bridges {
 public:
  explicit Bridges(const Piece& piece) : piece_(piece) {}

  bool Allowed(std::uint64_t from, std::uint64_t to) {
    if (to - from > kLargestBridge) return false;
    for (std::uint64_t page = from / kPageSize * kPageSize; page < to; page += kPageSize) {
      if (page == page_not_hole_) continue;
      const std::uint8_t* begin = piece_.At(std::max(page, piece_.base()));
      const std::uint8_t* stop = piece_.At(std::min(page + kPageSize, piece_.end()));
      if (!AnyByte(begin, stop)) return false;
      page_not_hole_ = page;
    }
    return true;
  }

 private:
  const Piece& piece_;
  std::uint64_t page_not_hole_ = UINT64_MAX;
};

}  // namespace rankwell::toplist
