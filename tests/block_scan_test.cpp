// A scan of a record file block by block, on the calling thread or on threads of its own: the
// findings taken in file order whatever the threads, a failure raised where a scan on one thread
// raises it with every block before it taken, and a break or a failure of the taker ending it.
#include "io/block_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "gamedata/directory_listing.h"
#include "gamedata/file_layouts.h"
#include "gamedata/run_error.h"
#include "support/memory_file_system.h"

namespace rankwell::testing {
namespace {

using gamedata::kUserFile;
using gamedata::RecordFile;

const std::uint64_t kPerBlock = gamedata::RecordsPerBlock(kUserFile);

// Record i starts with i as eight little-endian bytes; the rest is a byte of i's.
MemoryBytes CountedRecords(std::uint64_t count) {
  MemoryBytes bytes(count * kUserFile.record_size);
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint8_t* record = bytes.data() + i * kUserFile.record_size;
    std::fill(record, record + kUserFile.record_size, static_cast<std::uint8_t>(i * 7));
    for (int b = 0; b < 8; ++b) record[b] = static_cast<std::uint8_t>(i >> (8 * b));
  }
  return bytes;
}

std::uint64_t NumberOf(const std::uint8_t* record) {
  std::uint64_t number = 0;
  for (int b = 7; b >= 0; --b) number = number << 8 | record[b];
  return number;
}

// What the work finds in a block: where it began, and the record numbers it read there, every
// record checked against its own bytes.
struct Seen {
  std::uint64_t first = 0;
  std::vector<std::uint64_t> numbers;
  bool intact = true;
};

void Look(std::uint64_t first, std::size_t count, const std::uint8_t* records, Seen& seen) {
  seen.first = first;
  seen.numbers.clear();
  seen.intact = true;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* record = records + i * kUserFile.record_size;
    const std::uint64_t number = NumberOf(record);
    seen.numbers.push_back(number);
    seen.intact = seen.intact && number == first + i &&
                  std::all_of(record + 8, record + kUserFile.record_size,
                              [number](std::uint8_t b) { return b == (number * 7 & 0xFF); });
  }
}

// Fails every read that reaches into the bytes from `failing_from` on, as a disk with a bad
// sector there would; safe on many threads, as it keeps nothing.
class BadSectorFileSystem final : public platform::FileSystemWrapper {
 public:
  BadSectorFileSystem(platform::FileSystem& target, std::uint64_t failing_from)
      : FileSystemWrapper(target), failing_from_(failing_from) {}
  platform::Status OpenExisting(const std::string& path,
                                std::unique_ptr<platform::File>& file) override {
    platform::Status status = FileSystemWrapper::OpenExisting(path, file);
    if (status.ok()) file = std::make_unique<BadSectorFile>(std::move(file), failing_from_);
    return status;
  }

 private:
  class BadSectorFile final : public platform::FileWrapper {
   public:
    BadSectorFile(std::unique_ptr<platform::File> target, std::uint64_t failing_from)
        : FileWrapper(std::move(target)), failing_from_(failing_from) {}
    platform::Status ReadAt(std::uint64_t offset, void* buffer, std::size_t length,
                            std::size_t& transferred) override {
      transferred = 0;
      if (offset + length > failing_from_) return platform::Status(platform::ErrorKind::kOther);
      return FileWrapper::ReadAt(offset, buffer, length, transferred);
    }

   private:
    std::uint64_t failing_from_;
  };
  std::uint64_t failing_from_;
};

struct Shape {
  const char* name;
  std::uint64_t records;
  unsigned threads;
};

class BlockScanShapes : public ::testing::TestWithParam<Shape> {};

TEST_P(BlockScanShapes, TakesEveryBlockOnceInFileOrderOnTheCallingThread) {
  const Shape shape = GetParam();
  MemoryFileSystem files;
  files.AddFile("Quizet.usr", CountedRecords(shape.records + 1));  // one record more than read
  gamedata::DirectoryListing listing;
  RecordFile file = RecordFile::OpenExisting(files, listing, kUserFile);
  const auto caller = std::this_thread::get_id();
  std::vector<std::uint64_t> taken;
  bool intact = true;
  bool on_caller = true;
  io::ScanBlocks<Seen>(file, shape.records, shape.threads, Look, [&](const Seen& seen) {
    EXPECT_EQ(seen.first, taken.size());
    taken.insert(taken.end(), seen.numbers.begin(), seen.numbers.end());
    intact = intact && seen.intact;
    on_caller = on_caller && std::this_thread::get_id() == caller;
  });
  std::vector<std::uint64_t> expected(shape.records);
  for (std::uint64_t i = 0; i < shape.records; ++i) expected[i] = i;
  EXPECT_EQ(taken, expected);
  EXPECT_TRUE(intact);
  EXPECT_TRUE(on_caller);
  file.Close();
}

TEST_P(BlockScanShapes, AReadFailureEndsTheScanAtItsBlockWithEveryBlockBeforeItTaken) {
  const Shape shape = GetParam();
  MemoryFileSystem memory;
  memory.AddFile("Quizet.usr", CountedRecords(shape.records));
  // Inside the last block but one, or the only one (at its second record when it has one).
  const std::uint64_t blocks = (shape.records + kPerBlock - 1) / kPerBlock;
  const std::uint64_t failing_block = blocks >= 2 ? blocks - 2 : 0;
  const std::uint64_t failing_record =
      failing_block * kPerBlock + std::min<std::uint64_t>(1, shape.records - 1);
  BadSectorFileSystem files(memory, failing_record * kUserFile.record_size);
  gamedata::DirectoryListing listing;
  RecordFile file = RecordFile::OpenExisting(files, listing, kUserFile);
  std::uint64_t taken = 0;
  try {
    io::ScanBlocks<Seen>(file, shape.records, shape.threads, Look,
                         [&](const Seen& seen) { taken += seen.numbers.size(); });
    ADD_FAILURE() << "the scan read past a bad sector";
  } catch (const gamedata::RunError& error) {
    EXPECT_EQ(error.operation(), gamedata::FileOperation::kRead);
    EXPECT_EQ(error.file(), gamedata::GameFileId::kUsers);
  }
  EXPECT_EQ(taken, failing_block * kPerBlock);
}

INSTANTIATE_TEST_SUITE_P(
    Scans, BlockScanShapes,
    ::testing::Values(Shape{"OneRecordOneThread", 1, 0},
                      Shape{"PartOfABlockOnThreads", kPerBlock / 2, 3},
                      Shape{"BlocksAndAPartOnTheCaller", 5 * kPerBlock + 7, 0},
                      Shape{"BlocksAndAPartOnOneThread", 5 * kPerBlock + 7, 1},
                      Shape{"BlocksAndAPartOnThreeThreads", 5 * kPerBlock + 7, 3},
                      // More blocks than the threads' slots, so that every slot is used again.
                      Shape{"ManyBlocksOnFourThreads", 70 * kPerBlock + 1, 4},
                      Shape{"WholeBlocksOnTwoThreads", 40 * kPerBlock, 2}),
    [](const ::testing::TestParamInfo<Shape>& shape) { return std::string(shape.param.name); });

// Asks for a break once `taken` reaches `after`.
class BreakAfter final : public platform::BreakWatch {
 public:
  BreakAfter(const std::uint64_t& taken, std::uint64_t after) : taken_(taken), after_(after) {}
  bool Requested() override { return taken_ >= after_; }
  bool PauseUnlessBreak(std::chrono::milliseconds) override { return false; }

 private:
  const std::uint64_t& taken_;
  std::uint64_t after_;
};

TEST(BlockScan, ABreakOrAFailureOfTheTakerOrTheWorkEndsAScanOnThreadsAtItsBlock) {
  MemoryFileSystem files;
  const std::uint64_t records = 30 * kPerBlock;
  files.AddFile("Quizet.usr", CountedRecords(records));
  gamedata::DirectoryListing listing;
  RecordFile file = RecordFile::OpenExisting(files, listing, kUserFile);

  std::uint64_t blocks_taken = 0;
  BreakAfter breaks(blocks_taken, 3);
  EXPECT_THROW(io::ScanBlocks<Seen>(
                   file, records, 4, Look, [&](const Seen&) { ++blocks_taken; }, &breaks),
               gamedata::OperatorBreak);
  EXPECT_EQ(blocks_taken, 3);

  blocks_taken = 0;
  EXPECT_THROW(io::ScanBlocks<Seen>(file, records, 4, Look,
                                    [&](const Seen&) {
                                      if (++blocks_taken == 5) {
                                        throw std::runtime_error("the journal is full");
                                      }
                                    }),
               std::runtime_error);
  EXPECT_EQ(blocks_taken, 5);

  // Work that runs out of memory on a thread fails the scan at its block, as on the caller.
  blocks_taken = 0;
  EXPECT_THROW(
      io::ScanBlocks<Seen>(
          file, records, 4,
          [](std::uint64_t first, std::size_t count, const std::uint8_t* bytes, Seen& seen) {
            if (first == 7 * kPerBlock) throw std::bad_alloc();
            Look(first, count, bytes, seen);
          },
          [&](const Seen&) { ++blocks_taken; }),
      std::bad_alloc);
  EXPECT_EQ(blocks_taken, 7);
  file.Close();
}

}  // namespace
}  // namespace rankwell::testing
