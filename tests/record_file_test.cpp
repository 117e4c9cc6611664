// A game file of fixed-size records: found by the directory's spelling of its name, read and
// written by whole records or by byte ranges, visited block by block, and every way it fails
// ending the run with its own error and location.
#include "gamedata/record_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gamedata/directory_listing.h"
#include "gamedata/file_layouts.h"
#include "gamedata/run_error.h"
#include "support/expect_run_error.h"
#include "support/memory_file_system.h"

namespace rankwell::testing {
namespace {

using gamedata::FileOperation;
using gamedata::GameFileId;
using gamedata::kUserFile;
using gamedata::RecordFile;
using gamedata::RunError;

// Record i holds the byte (i + j) % 251 at position j: no two neighbouring records are alike, so
// a record read from the wrong place shows.
MemoryBytes NumberedRecords(std::uint64_t count) {
  MemoryBytes bytes(count * kUserFile.record_size);
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    bytes[at] =
        static_cast<std::uint8_t>((at / kUserFile.record_size + at % kUserFile.record_size) % 251);
  }
  return bytes;
}

// The user file, found by a listing of its own.
RecordFile OpenUserFile(platform::FileSystem& files) {
  gamedata::DirectoryListing listing;
  return RecordFile::OpenExisting(files, listing, kUserFile);
}

// Ends the run with `number` at `operation` of `file`, the user file unless told.
void ExpectFileError(const std::function<void()>& action, int number, FileOperation operation,
                     GameFileId file = GameFileId::kUsers) {
  ExpectRunError(action, number, operation, file);
}

// Counts the looks for a break; none is ever requested.
class CountingBreaks final : public platform::BreakWatch {
 public:
  int looks = 0;
  bool Requested() override {
    ++looks;
    return false;
  }
  bool PauseUnlessBreak(std::chrono::milliseconds) override { return false; }
};

TEST(RecordFile, OpensTheFileAsTheDirectorySpellsIt) {
  MemoryFileSystem files;
  files.AddFile("QUIZET.USR", NumberedRecords(3));
  RecordFile file = OpenUserFile(files);
  EXPECT_EQ(file.SizeInBytes(), 3 * kUserFile.record_size);
  MemoryBytes second(kUserFile.record_size);
  file.Read(1, 1, second.data());
  const MemoryBytes all = NumberedRecords(3);
  EXPECT_EQ(second, MemoryBytes(all.begin() + kUserFile.record_size,
                                all.begin() + 2 * kUserFile.record_size));
  file.Close();
}

TEST(RecordFile, EachFailureEndsTheRunWithItsNumberAndLocation) {
  MemoryFileSystem files;
  ExpectFileError([&] { OpenUserFile(files); }, 2, FileOperation::kOpen);

  files.AddFile("Quizet.usr", NumberedRecords(2));
  // A new file never takes the place of one that is there.
  ExpectFileError([&] { RecordFile::CreateNew(files, kUserFile); },
                  gamedata::kErrorOtherSystemError, FileOperation::kCreate);
  EXPECT_EQ(files.Snapshot().at("Quizet.usr"), NumberedRecords(2));
  RecordFile file = OpenUserFile(files);
  MemoryBytes records(2 * kUserFile.record_size);
  // A file that ends inside the records asked for is a record cut short.
  ExpectFileError([&] { file.Read(1, 2, records.data()); }, 100, FileOperation::kRead);
  ExpectFileError([&] { file.ReadBytes(2 * kUserFile.record_size - 1, 2, records.data()); }, 100,
                  FileOperation::kRead);
  const RunError short_read = gamedata::ShortReadError(kUserFile);
  EXPECT_EQ(short_read.number(), 100);
  EXPECT_EQ(short_read.operation(), FileOperation::kRead);
  file.Close();
}

TEST(RecordFile, AWriteThatStopsShortIsErrorOneHundredAndOne) {
  MemoryFileSystem disk;
  disk.AddFile("Quizet.usr", NumberedRecords(2));
  // The open is the second call (after the listing that finds the spelling); the write the
  // third.
  FaultyFileSystem files(disk, {3, platform::ErrorKind::kNone, FaultKind::kShortWithoutError});
  RecordFile file = OpenUserFile(files);
  const MemoryBytes record(kUserFile.record_size, 0x5A);
  ExpectFileError([&] { file.Write(0, 1, record.data()); }, 101, FileOperation::kWrite);
  ASSERT_TRUE(files.fault_fired());
  EXPECT_EQ(files.log().at(2).rfind("write Quizet.usr", 0), 0u) << files.log().at(2);
}

TEST(RecordFile, WritesChangeOnlyTheBytesTheyName) {
  MemoryFileSystem files;
  files.AddFile("Quizet.usr", NumberedRecords(3));
  {
    RecordFile file = OpenUserFile(files);
    const MemoryBytes record(kUserFile.record_size, 0xA5);
    file.Write(2, 1, record.data());
    const std::uint8_t two[] = {0x11, 0x22};
    file.WriteBytes(kUserFile.record_size + 7, 2, two);
    file.Flush();
    file.Close();
  }
  MemoryBytes expected = NumberedRecords(3);
  std::fill(expected.begin() + 2 * kUserFile.record_size, expected.end(), 0xA5);
  expected[kUserFile.record_size + 7] = 0x11;
  expected[kUserFile.record_size + 8] = 0x22;
  EXPECT_EQ(files.Snapshot().at("Quizet.usr"), expected);
}

TEST(RecordFile, VisitsTheRecordsAskedForInFileOrderBlockByBlock) {
  const std::uint64_t per_block = gamedata::RecordsPerBlock(kUserFile);
  // Two whole blocks and part of a third, in a file that holds one record more.
  const std::uint64_t count = 2 * per_block + 3;
  MemoryFileSystem files;
  files.AddFile("Quizet.usr", NumberedRecords(count + 1));
  const MemoryBytes all = NumberedRecords(count + 1);
  RecordFile file = OpenUserFile(files);
  CountingBreaks breaks;
  std::uint64_t visited = 0;
  bool in_place = true;
  file.ForEachRecord(
      count,
      [&](std::uint64_t index, const std::uint8_t* record) {
        in_place = in_place && index == visited &&
                   std::equal(record, record + kUserFile.record_size,
                              all.data() + index * kUserFile.record_size);
        ++visited;
      },
      &breaks);
  EXPECT_EQ(visited, count);
  EXPECT_TRUE(in_place);
  EXPECT_EQ(breaks.looks, 3);  // once before each block
  file.Close();
}

// Asks for a break once `visited` reaches `after`.
class BreakAfter final : public platform::BreakWatch {
 public:
  BreakAfter(const std::uint64_t& visited, std::uint64_t after)
      : visited_(visited), after_(after) {}
  bool Requested() override { return visited_ >= after_; }
  bool PauseUnlessBreak(std::chrono::milliseconds) override { return false; }

 private:
  const std::uint64_t& visited_;
  std::uint64_t after_;
};

TEST(RecordFile, ABreakAskedForDuringABlockEndsTheVisitBeforeTheNext) {
  MemoryFileSystem files;
  const std::uint64_t per_block = gamedata::RecordsPerBlock(kUserFile);
  files.AddFile("Quizet.usr", NumberedRecords(per_block + 1));
  RecordFile file = OpenUserFile(files);
  std::uint64_t visited = 0;
  BreakAfter breaks(visited, 1);
  EXPECT_THROW(file.ForEachRecord(
                   per_block + 1, [&](std::uint64_t, const std::uint8_t*) { ++visited; }, &breaks),
               gamedata::OperatorBreak);
  EXPECT_EQ(visited, per_block);
}

}  // namespace
}  // namespace rankwell::testing
