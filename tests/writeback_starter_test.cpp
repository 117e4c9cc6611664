// Starting the writeback of written ranges: at once and in order in the caller's thread where the
// file takes no concurrent calls, and on a thread of its own otherwise, which loses no range,
// keeps them rising, joins the ranges that pile up while it is busy, and never starts the cache
// page that the caller may still be writing.
#include "io/writeback_starter.h"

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
#include "support/memory_file_system.h"

namespace rankwell::testing {
namespace {

using gamedata::RecordFile;
using io::WritebackStarter;

struct Started {
  std::uint64_t offset;
  std::uint64_t length;
  std::thread::id thread;
  bool operator==(const Started& other) const {
    return offset == other.offset && length == other.length && thread == other.thread;
  }
};

// What the files opened through a StartRecorder were asked to start, and from which thread. The
// first start can be held until the test lets it go, so that the test knows the thread is busy.
class StartLog {
 public:
  bool concurrent = false;
  bool hold_first = false;

  void Record(std::uint64_t offset, std::uint64_t length) {
    std::unique_lock<std::mutex> lock(mutex_);
    starts_.push_back({offset, length, std::this_thread::get_id()});
    changed_.notify_all();
    if (hold_first && starts_.size() == 1) changed_.wait(lock, [this]() { return released_; });
  }
  void WaitForFirst() { WaitForStarts(1); }
  void WaitForStarts(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this, count]() { return starts_.size() >= count; });
  }
  void ReleaseFirst() {
    const std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  std::vector<Started> starts() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return starts_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Started> starts_;
  bool released_ = false;
};

class RecordingFile final : public platform::FileWrapper {
 public:
  RecordingFile(std::unique_ptr<platform::File> target, StartLog& log)
      : FileWrapper(std::move(target)), log_(log) {}
  void StartFlush(std::uint64_t offset, std::uint64_t length) override {
    log_.Record(offset, length);
  }
  bool AllowsConcurrentCalls() const override { return log_.concurrent; }

 private:
  StartLog& log_;
};

class StartRecorder final : public platform::FileSystemWrapper {
 public:
  StartRecorder(platform::FileSystem& target, StartLog& log)
      : FileSystemWrapper(target), log_(log) {}
  platform::Status OpenExisting(const std::string& path,
                                std::unique_ptr<platform::File>& file) override {
    platform::Status status = target().OpenExisting(path, file);
    if (status.ok()) file = std::make_unique<RecordingFile>(std::move(file), log_);
    return status;
  }

 private:
  StartLog& log_;
};

class WritebackStarterTest : public ::testing::Test {
 protected:
  WritebackStarterTest() { memory_.AddFile(gamedata::kUserFile.name, MemoryBytes(1 << 20)); }
  RecordFile Open() {
    std::optional<RecordFile> opened;
    EXPECT_TRUE(
        RecordFile::OpenEntry(files_, gamedata::kUserFile, gamedata::kUserFile.name, opened).ok());
    return std::move(*opened);
  }

  MemoryFileSystem memory_;
  StartLog log_;
  StartRecorder files_{memory_, log_};
};

TEST_F(WritebackStarterTest, AFileOfOneThreadAtATimeHasEachRangeStartedAtOnceInTheCallersThread) {
  RecordFile file = Open();
  const std::thread::id caller = std::this_thread::get_id();
  WritebackStarter starter(file);
  // Falling, overlapping and empty ranges included: each goes on exactly as it was handed over.
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges = {
      {4096, 8192}, {12288, 100}, {0, 4096}, {12300, 0}, {20000, 5000}};
  std::vector<Started> expected;
  for (const auto& [offset, length] : ranges) {
    starter.Start(offset, length);
    expected.push_back({offset, length, caller});
    EXPECT_EQ(log_.starts(), expected) << "after the range at " << offset;
  }
}

TEST_F(WritebackStarterTest, AConcurrentFileHasEveryRangeStartedOnAnotherThreadByTheEnd) {
  log_.concurrent = true;
  RecordFile file = Open();
  {
    WritebackStarter starter(file);
    for (std::uint64_t at = 0; at < 64; ++at) starter.Start(at * 10000, 4096);
  }
  const std::vector<Started> starts = log_.starts();
  ASSERT_FALSE(starts.empty());
  // Rising, none overlapping the one before, and together covering every range handed over and
  // nothing before the first or after the last.
  std::uint64_t covered_to = 0;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> covered;
  for (const Started& start : starts) {
    EXPECT_NE(start.thread, std::this_thread::get_id());
    EXPECT_GE(start.offset, covered_to);
    covered_to = start.offset + start.length;
    covered.emplace_back(start.offset, covered_to);
  }
  EXPECT_EQ(starts.front().offset, 0u);
  EXPECT_EQ(covered_to, 63u * 10000 + 4096);
  for (std::uint64_t at = 0; at < 64; ++at) {
    bool inside = false;
    for (const auto& [from, to] : covered) inside |= from <= at * 10000 && at * 10000 + 4096 <= to;
    EXPECT_TRUE(inside) << "the range at " << at * 10000 << " was never started";
  }
}

constexpr std::uint64_t kPage = WritebackStarter::kCachePageBytes;

TEST_F(WritebackStarterTest, RangesHandedOverWhileTheThreadIsBusyGoOutAsOneAfterIt) {
  log_.concurrent = true;
  log_.hold_first = true;
  RecordFile file = Open();
  std::optional<WritebackStarter> starter(std::in_place, file);
  starter->Start(0, kPage);
  log_.WaitForFirst();
  starter->Start(kPage + 8192, 4096);
  starter->Start(3 * kPage, 100);
  starter->Start(4 * kPage + 20000, 4096);
  log_.ReleaseFirst();
  // The waiting ones go as one, up to the cache page of the last, which follows as the owner ends.
  log_.WaitForStarts(2);
  starter.reset();
  const std::vector<Started> starts = log_.starts();
  ASSERT_EQ(starts.size(), 3u);
  EXPECT_EQ(starts[0].offset, 0u);
  EXPECT_EQ(starts[0].length, kPage);
  EXPECT_EQ(starts[1].offset, kPage + 8192);
  EXPECT_EQ(starts[1].length, 3 * kPage + 100 - (kPage + 8192));
  EXPECT_EQ(starts[2].offset, 4 * kPage + 20000);
  EXPECT_EQ(starts[2].length, 4096u);
  EXPECT_EQ(starts[1].thread, starts[0].thread);
  EXPECT_EQ(starts[2].thread, starts[0].thread);
}

// A writer going on through the file, as the roll does: the writeback of a cache page that the
// next write may still reach makes the writer and the writeback wait for each other's lock on it.
TEST_F(WritebackStarterTest, TheCachePageBeingWrittenIsStartedOnlyOnceTheWriterIsPastIt) {
  log_.concurrent = true;
  RecordFile file = Open();
  struct Case {
    const char* what;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;  // offset and length
    std::vector<std::pair<std::uint64_t, std::uint64_t>> before_the_end;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> at_the_end;
  };
  const std::vector<Case> cases = {
      {"within one page", {{0, 4096}, {4096, 8192}, {kPage - 200, 100}}, {}, {{0, kPage - 100}}},
      {"up to a page's end, exactly", {{kPage / 2, kPage / 2}}, {{kPage / 2, kPage / 2}}, {}},
      {"across a page's edge", {{kPage - 100, 300}}, {{kPage - 100, 100}}, {{kPage, 200}}},
      {"over several pages", {{100, 3 * kPage}}, {{100, 3 * kPage - 100}}, {{3 * kPage, 100}}},
      {"a jump leaves the page behind",
       {{kPage + 10, 100}, {5 * kPage + 7, 50}},
       {{kPage + 10, 100}},
       {{5 * kPage + 7, 50}}},
      {"a jump within the page", {{10, 100}, {5000, 50}}, {}, {{10, 5040}}},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.what);
    const std::size_t starts_before = log_.starts().size();
    const auto started_since = [&]() {
      std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
      const std::vector<Started> starts = log_.starts();
      for (std::size_t at = starts_before; at < starts.size(); ++at) {
        ranges.emplace_back(starts[at].offset, starts[at].length);
      }
      return ranges;
    };
    {
      WritebackStarter starter(file);
      for (const auto& [offset, length] : one.ranges) starter.Start(offset, length);
      // The thread may not have made its calls yet.
      log_.WaitForStarts(starts_before + one.before_the_end.size());
      EXPECT_EQ(started_since(), one.before_the_end) << "before the owner ended";
    }
    std::vector<std::pair<std::uint64_t, std::uint64_t>> all = one.before_the_end;
    all.insert(all.end(), one.at_the_end.begin(), one.at_the_end.end());
    EXPECT_EQ(started_since(), all) << "once it had ended";
  }
}

}  // namespace
}  // namespace rankwell::testing
