// The roll's progress marks: off the roll's way where the files take concurrent calls, each mark
// claiming only what was rolled when its flush of the user file began, the roll held back only
// two stretches past the last mark on disk (and let go when it stops), and a mark's failure
// carried back to the roll; at once, at the stretch's edge, where the files take one call at a
// time.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gamedata/file_layouts.h"
#include "gamedata/record_file.h"
#include "gamedata/run_error.h"
#include "platform/file_system_wrapper.h"
#include "support/memory_file_system.h"
#include "toplist/roll_journal.h"
#include "toplist/roll_progress.h"
#include "toplist/user_roll.h"

namespace rankwell::testing {
namespace {

using gamedata::kUserRecordSize;
using toplist::kRollStretchBytes;
using toplist::ProgressMarks;

// The first record past `stretches` stretches of the user file.
std::uint64_t RecordPast(std::uint64_t stretches) {
  return stretches * kRollStretchBytes / kUserRecordSize + 1;
}

// What the files were asked, in order, one call at a time as a file system in memory needs; the
// user file's flushes wait while `held`, and fail while `failing`.
class Calls {
 public:
  bool concurrent = true;

  void Hold() { Set(held_, true); }
  void Release() { Set(held_, false); }
  void FailFlushes() { Set(failing_, true); }
  void WaitForFlushes(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this, count]() { return flushes_ >= count; });
  }
  std::vector<std::string> log() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return log_;
  }

  platform::Status Flush(platform::File& target, const std::string& name) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (name == gamedata::kUserFile.name) {
      ++flushes_;
      changed_.notify_all();
      changed_.wait(lock, [this]() { return !held_; });
      if (failing_) return platform::Status(platform::ErrorKind::kDeviceError, 5);
    }
    log_.push_back("flush " + name);
    return target.Flush();
  }
  platform::Status Write(platform::File& target, const std::string& name, std::uint64_t offset,
                         const void* bytes, std::size_t length, std::size_t& transferred) {
    const std::lock_guard<std::mutex> lock(mutex_);
    log_.push_back("write " + name + " " + std::to_string(length));
    return target.WriteAt(offset, bytes, length, transferred);
  }
  template <typename Call>
  auto Locked(Call&& call) {
    const std::lock_guard<std::mutex> lock(mutex_);
    return call();
  }

 private:
  void Set(bool& flag, bool value) {
    const std::lock_guard<std::mutex> lock(mutex_);
    flag = value;
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool failing_ = false;
  std::size_t flushes_ = 0;
  std::vector<std::string> log_;
};

class CallsFile final : public platform::FileWrapper {
 public:
  CallsFile(std::unique_ptr<platform::File> target, std::string name, Calls& calls)
      : FileWrapper(std::move(target)), name_(std::move(name)), calls_(calls) {}
  platform::Status ReadAt(std::uint64_t offset, void* buffer, std::size_t length,
                          std::size_t& transferred) override {
    return calls_.Locked([&]() { return target().ReadAt(offset, buffer, length, transferred); });
  }
  platform::Status WriteAt(std::uint64_t offset, const void* buffer, std::size_t length,
                           std::size_t& transferred) override {
    return calls_.Write(target(), name_, offset, buffer, length, transferred);
  }
  platform::Status Size(std::uint64_t& size) override {
    return calls_.Locked([&]() { return target().Size(size); });
  }
  platform::Status Flush() override { return calls_.Flush(target(), name_); }
  void StartFlush(std::uint64_t /*offset*/, std::uint64_t /*length*/) override {}
  bool AllowsConcurrentCalls() const override { return calls_.concurrent; }

 private:
  std::string name_;
  Calls& calls_;
};

class CallsFileSystem final : public platform::FileSystemWrapper {
 public:
  CallsFileSystem(platform::FileSystem& target, Calls& calls)
      : FileSystemWrapper(target), calls_(calls) {}
  platform::Status OpenExisting(const std::string& path,
                                std::unique_ptr<platform::File>& file) override {
    return Wrapped(target().OpenExisting(path, file), path, file);
  }
  platform::Status CreateExclusive(const std::string& path, std::uint32_t mode,
                                   std::unique_ptr<platform::File>& file) override {
    return Wrapped(target().CreateExclusive(path, mode, file), path, file);
  }

 private:
  platform::Status Wrapped(platform::Status status, const std::string& path,
                           std::unique_ptr<platform::File>& file) {
    if (status.ok()) file = std::make_unique<CallsFile>(std::move(file), path, calls_);
    return status;
  }
  Calls& calls_;
};

// A user file of a few records and a committed journal of one, opened through `calls`.
class ProgressMarksTest : public ::testing::Test {
 protected:
  void Open() {
    memory_.AddFile(gamedata::kUserFile.name, MemoryBytes(4 * kUserRecordSize, 1));
    std::optional<gamedata::RecordFile> opened;
    ASSERT_TRUE(gamedata::RecordFile::OpenEntry(files_, gamedata::kUserFile,
                                                gamedata::kUserFile.name, opened)
                    .ok());
    users_.emplace(std::move(*opened));
    toplist::JournalWriter writer(files_, {RecordPast(8), {}, false});
    const std::uint8_t days[gamedata::kDayBytes] = {1};
    writer.Add(0, days);
    journal_.emplace(writer.Commit());
  }
  // The marks written into the journal, in order.
  std::size_t MarksWritten() {
    std::size_t marks = 0;
    for (const std::string& call : calls_.log()) {
      if (call == std::string("write ") + gamedata::kJournalFile.name + " 16") ++marks;
    }
    return marks;
  }

  MemoryFileSystem memory_;
  Calls calls_;
  CallsFileSystem files_{memory_, calls_};
  std::optional<gamedata::RecordFile> users_;
  std::optional<toplist::JournalReader> journal_;
};

TEST_F(ProgressMarksTest, OffTheRollsWayAMarkTakesWhatWasRolledWhenItBeganAndTheRollGoesOn) {
  Open();
  calls_.Hold();
  ProgressMarks marks(*users_, *journal_, 0);
  marks.Rolled(RecordPast(1) - 1, true);  // not yet a stretch: no mark
  marks.Rolled(RecordPast(1), true);
  calls_.WaitForFlushes(1);  // the first mark's flush has begun, and waits
  // Two more stretches while it waits: one mark more is due, and it will take the furthest.
  marks.Rolled(RecordPast(2), true);
  marks.Rolled(RecordPast(2) + 1000, true);
  // Two stretches past the last mark on disk (none yet): the roll goes on without waiting.
  EXPECT_TRUE(marks.MakeRoom(ProgressMarks::kMostUnmarkedBytes));
  bool room_beyond = false;
  std::thread beyond([&marks, &room_beyond]() {
    room_beyond = marks.MakeRoom(ProgressMarks::kMostUnmarkedBytes + 1);
  });
  calls_.Release();
  beyond.join();
  EXPECT_TRUE(room_beyond);
  marks.Finish();
  EXPECT_EQ(journal_->rolled_below(), RecordPast(2) + 1000);
  EXPECT_EQ(MarksWritten(), 2U) << "the mark due while one waited was not that one";
  // Each mark after the user file's flush, and its own flush after it.
  const std::vector<std::string> log = calls_.log();
  std::vector<std::string> after_commit(log.end() - 6, log.end());
  const std::string mark = std::string("write ") + gamedata::kJournalFile.name + " 16";
  const std::string journal_flush = std::string("flush ") + gamedata::kJournalFile.name;
  const std::string users_flush = std::string("flush ") + gamedata::kUserFile.name;
  EXPECT_EQ(after_commit, (std::vector<std::string>{users_flush, mark, journal_flush, users_flush,
                                                    mark, journal_flush}));
}

TEST_F(ProgressMarksTest, AFailedMarkComesBackToTheRollEvenWhileItWaitsForRoom) {
  Open();
  calls_.FailFlushes();
  ProgressMarks marks(*users_, *journal_, 0);
  marks.Rolled(RecordPast(1), true);
  // Past the room the first mark would make: the roll waits for it, and is told of its failure.
  try {
    static_cast<void>(marks.MakeRoom(3 * kRollStretchBytes));
    ADD_FAILURE() << "the roll went on past a mark that failed";
  } catch (const gamedata::RunError& failure) {
    EXPECT_EQ(failure.number(), 162);
  }
  EXPECT_THROW(marks.Finish(), gamedata::RunError);
  EXPECT_EQ(journal_->rolled_below(), 0U);
  EXPECT_EQ(MarksWritten(), 0U);
}

// On threads, one that fails stops the roll while the others may wait for room that only its
// progress would make: they give up rather than wait for ever, and write nothing more.
TEST_F(ProgressMarksTest, AThreadWaitingForRoomGivesUpWhenTheRollStops) {
  Open();
  ProgressMarks marks(*users_, *journal_, 0);
  marks.Rolled(RecordPast(1), true);
  std::optional<bool> room;
  std::thread waiting([&marks, &room]() { room = marks.MakeRoom(5 * kRollStretchBytes); });
  marks.Stop();
  waiting.join();
  EXPECT_EQ(room, false);
  EXPECT_FALSE(marks.MakeRoom(5 * kRollStretchBytes)) << "room after the stop";
  EXPECT_TRUE(marks.MakeRoom(ProgressMarks::kMostUnmarkedBytes)) << "room there was before";
  marks.Finish();
}

TEST_F(ProgressMarksTest, OnFilesOfOneCallAtATimeEachMarkIsPutAtOnceAtTheStretchsEdge) {
  calls_.concurrent = false;
  Open();
  ProgressMarks marks(*users_, *journal_, 0);
  const struct {
    std::uint64_t rolled_below;
    bool more;
    std::uint64_t marked;
  } steps[] = {
      {RecordPast(1) - 1, true, 0},
      {RecordPast(1), true, RecordPast(1)},
      {RecordPast(1) + 5, true, RecordPast(1)},
      {RecordPast(2) + 7, true, RecordPast(2) + 7},
      {RecordPast(4), false, RecordPast(2) + 7},  // the last stretch has none
  };
  for (const auto& step : steps) {
    marks.Rolled(step.rolled_below, step.more);
    EXPECT_EQ(journal_->rolled_below(), step.marked) << "rolled below " << step.rolled_below;
  }
  EXPECT_TRUE(marks.MakeRoom(UINT64_MAX));
  marks.Finish();
  EXPECT_EQ(MarksWritten(), 2U);
}

}  // namespace
}  // namespace rankwell::testing
