// Two runs at once in one game directory (a scheduled run and one started by hand) share the
// working file. Neither may put the other's unfinished file in place of the list.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/run.h"
#include "support/fake_clock.h"
#include "support/fake_process.h"
#include "support/game_dir.h"
#include "support/invariants.h"
#include "support/memory_file_system.h"
#include "support/places_file.h"

namespace rankwell::testing {
namespace {

// Forwards to a memory directory; right after the working file is created, before this run can
// lock it, "another run" removes it and creates its own under the same name.
class WorkingFileThief final : public platform::FileSystemWrapper {
 public:
  WorkingFileThief(MemoryFileSystem& inner, MemoryBytes stolen_content)
      : FileSystemWrapper(inner), inner_(inner), stolen_content_(std::move(stolen_content)) {}

  platform::Status CreateExclusive(const std::string& path, std::uint32_t mode,
                                   std::unique_ptr<platform::File>& file) override {
    const platform::Status created = inner_.CreateExclusive(path, mode, file);
    if (created.ok() && path == "RANKWELL.TMP") {
      EXPECT_TRUE(inner_.Remove(path).ok());
      inner_.AddFile(path, stolen_content_, 0600);
    }
    return created;
  }

 private:
  MemoryFileSystem& inner_;
  MemoryBytes stolen_content_;
};

TEST(OverlappingRuns, WorkingFileReplacedByAnotherRunIsNotPutInPlace) {
  MemoryFileSystem memory;
  const Bytes users = UserFile({{"Ann", {9, 9, 9, 9, 9, 9, 9}, {8, 8, 8, 8, 8, 8, 8}}});
  const Bytes previous_list = WeeklyEntryRecord("Yesterday", 70, 50);
  const Bytes other_runs_half_list = Bytes(100, 0xAB);
  memory.AddFile("Quizet.usr", users);
  memory.AddFile("Quizet.DAT", DefaultCategoryFile());
  memory.AddFile("WEEKLY.DAT", previous_list);

  WorkingFileThief files(memory, other_runs_half_list);
  RecordingConsole console;
  FakeBreakWatch breaks;
  FakeClock clock;
  MemoryProcess process(memory);
  const int status = app::RunAndReport({files, process, console, breaks, clock}, {});

  EXPECT_EQ(status, 2);
  EXPECT_EQ(console.text, BannerLines(30) + ScanLines(1) +
                              "Writing data to file..Runtime error 002 at 0009:0003.\n");
  const auto after = memory.Snapshot();
  EXPECT_EQ(after.at("WEEKLY.DAT"), previous_list);
  EXPECT_EQ(after.at("Quizet.usr"), users) << "a run that put no list in place must not roll";
  EXPECT_EQ(after.at("RANKWELL.TMP"), other_runs_half_list) << "the other run's file is its own";
  EXPECT_EQ(after.at("Quizet.DAT"), DefaultCategoryFile());
  EXPECT_EQ(after.size(), 4u);
}

// The working file is closed before it is renamed (a share refuses to rename an open file), and
// its lock goes with it. A run of another game directory whose links lead here, coming in that
// moment, finds it unlocked, takes it for a leftover and makes its own: the check after the close
// keeps this run from putting the other's unfinished file in place.
TEST(OverlappingRuns, WorkingFileReplacedBetweenItsCloseAndItsRenameIsNotPutInPlace) {
  MemoryFileSystem memory;
  const Bytes users = UserFile({{"Ann", {9, 9, 9, 9, 9, 9, 9}, {8, 8, 8, 8, 8, 8, 8}}});
  const Bytes previous_list = WeeklyEntryRecord("Yesterday", 70, 50);
  const Bytes other_runs_half_list = Bytes(100, 0xAB);
  memory.AddFile("Quizet.usr", users);
  memory.AddFile("Quizet.DAT", DefaultCategoryFile());
  memory.AddFile("WEEKLY.DAT", previous_list);

  FaultyFileSystem files(memory);
  bool closed = false;
  files.before_call = [&](const std::string& call) {
    if (call == "close RANKWELL.TMP") closed = true;
    if (closed && call == "inspect RANKWELL.TMP") {
      closed = false;
      EXPECT_TRUE(memory.Remove("RANKWELL.TMP").ok());
      memory.AddFile("RANKWELL.TMP", other_runs_half_list, 0600);
    }
    return platform::Status();
  };
  RecordingConsole console;
  FakeBreakWatch breaks;
  FakeClock clock;
  MemoryProcess process(memory);
  const int status = app::RunAndReport({files, process, console, breaks, clock}, {});

  EXPECT_EQ(status, 2);
  EXPECT_EQ(console.text, BannerLines(30) + ScanLines(1) +
                              "Writing data to file..Runtime error 002 at 0009:0003.\n");
  const auto after = memory.Snapshot();
  EXPECT_EQ(after.at("WEEKLY.DAT"), previous_list);
  EXPECT_EQ(after.at("Quizet.usr"), users);
  EXPECT_EQ(after.at("RANKWELL.TMP"), other_runs_half_list) << "the other run's file is its own";
  EXPECT_EQ(after.size(), 4u);
}

// The usual order: the other run holds its working file locked from creation to rename, so this
// run finds it in use, stops before it changes anything, and leaves it alone. Once nobody holds
// it, the same file is a leftover of a killed run, and the next run removes it.
TEST(OverlappingRuns, WorkingFileHeldByAnotherRunIsLeftAlone) {
  TempDir dir;
  const Bytes users = UserFile({{"Ann", {9, 9, 9, 9, 9, 9, 9}, {8, 8, 8, 8, 8, 8, 8}}});
  const Bytes previous_list = WeeklyEntryRecord("Yesterday", 70, 50);
  const Bytes other_runs_half_list(100, 0xAB);
  dir.Write("Quizet.usr", users);
  dir.Write("Quizet.DAT", DefaultCategoryFile());
  dir.Write("WEEKLY.DAT", previous_list);
  dir.Write("RANKWELL.TMP", other_runs_half_list);
  const int held = ::open((dir / "RANKWELL.TMP").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  const std::string scanned = BannerLines(30) + ScanLines(1);
  const RunResult while_held = RunRankwell(dir.path(), {});
  EXPECT_EQ(while_held.exit_status, 5);
  EXPECT_EQ(while_held.output, scanned + "Runtime error 005 at 000F:0003.\n");
  EXPECT_EQ(dir.Read("RANKWELL.TMP"), other_runs_half_list);
  EXPECT_EQ(dir.Read("WEEKLY.DAT"), previous_list);
  EXPECT_EQ(dir.Read("Quizet.usr"), users);
  EXPECT_EQ(dir.Snapshot().size(), 4u);

  ASSERT_EQ(::close(held), 0);
  const RunResult after = RunRankwell(dir.path(), {});
  EXPECT_EQ(after.exit_status, 0);
  EXPECT_EQ(after.output, scanned + kListWritten);
  EXPECT_EQ(dir.Read("WEEKLY.DAT"), WeeklyEntryRecord("Ann", 63, 56));
  EXPECT_EQ(dir.Read("Quizet.usr"), RolledUserFile(users));
  EXPECT_FALSE(dir.Exists("RANKWELL.TMP"));
  EXPECT_EQ(dir.Read("RANKWELL.DAY"), RollRecordFile(1));
  EXPECT_EQ(Joined(WitnessProblems(dir.Read("RANKWELL.WIT"), dir.Read("RANKWELL.DAY"))), "");
  // Beside them, the places of the list, which the viewer's movement reads.
  EXPECT_TRUE(KeepsList(dir.Read("RANKWELL.PLC"), dir.Read("WEEKLY.DAT")));
  EXPECT_EQ(dir.Snapshot().size(), 6u);
}

// A killed run of another user (root, say) leaves a working file this user may not open; whether
// it may go is the directory's matter, as for any file in it.
TEST(OverlappingRuns, LeftoverOfAnotherUserIsRemoved) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to stage another user's leftover";
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  const Bytes users = UserFile({{"Ann", {9, 9, 9, 9, 9, 9, 9}, {8, 8, 8, 8, 8, 8, 8}}});
  dir.Write("Quizet.usr", users);
  dir.Write("Quizet.DAT", DefaultCategoryFile());
  dir.Write("RANKWELL.TMP", Bytes(100, 0xAB));
  for (const char* name : {"Quizet.usr", "Quizet.DAT"}) {
    ASSERT_EQ(::chown((dir / name).c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(::chmod((dir / "RANKWELL.TMP").c_str(), 0600), 0);  // root's, closed to others

  const RunResult result = RunRankwell(dir.path(), {}, AsNobody());

  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, CompleteRun(30, 1));
  EXPECT_EQ(dir.Read("WEEKLY.DAT"), WeeklyEntryRecord("Ann", 63, 56));
  EXPECT_EQ(dir.Read("Quizet.usr"), RolledUserFile(users));
  EXPECT_FALSE(dir.Exists("RANKWELL.TMP"));
  EXPECT_EQ(dir.Read("RANKWELL.DAY"), RollRecordFile(1));
  EXPECT_EQ(Joined(WitnessProblems(dir.Read("RANKWELL.WIT"), dir.Read("RANKWELL.DAY"))), "");
  // Beside them, the places of the list, which the viewer's movement reads.
  EXPECT_TRUE(KeepsList(dir.Read("RANKWELL.PLC"), dir.Read("WEEKLY.DAT")));
  EXPECT_EQ(dir.Snapshot().size(), 6u);
}

}  // namespace
}  // namespace rankwell::testing
