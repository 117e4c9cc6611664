// The run on several threads, as it goes on files that allow concurrent calls (the scan, the
// journal's writes and the roll): a file system in memory whose files say so lets a run roll a
// file of several journal units and a progress mark in-process, and fails one chosen write to
// the user file or the journal, whichever thread makes it. The run must leave what a run on one
// thread leaves, and after a failure the same command again must too: so a mark never says more
// than is rolled.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/run.h"
#include "support/concurrent_file_system.h"
#include "support/fake_clock.h"
#include "support/fake_process.h"
#include "support/game_records.h"
#include "support/invariants.h"
#include "support/memory_file_system.h"

namespace rankwell::testing {
namespace {

// 150,000 users (73 MB: more than one stretch between progress marks), nearly all of whom played,
// so that the journal holds dozens of the roll's units; every seventh played on no day.
Bytes DenseUsers() {
  std::vector<UserSpec> users(150000);
  for (std::size_t k = 0; k < users.size(); ++k) {
    users[k].name = "p" + std::to_string(k);
    if (k % 7 == 3) continue;
    for (std::size_t d = 0; d < 7; ++d) {
      users[k].asked[d] = static_cast<std::uint16_t>((k + d) % 9);
      users[k].answered[d] = static_cast<std::uint16_t>((k * 3 + d) % 5);
    }
  }
  return UserFile(users);
}

struct Outcome {
  int status = -1;
  std::string console;
  std::uint64_t writes = 0;                // to the file named as failing
  std::vector<std::size_t> write_lengths;  // of those writes, in order
};

// A plain run on `memory`, on threads (through ConcurrentFileSystem) or on one, whose
// `failing_write`th write to `failing_file` fails.
Outcome PlainRun(MemoryFileSystem& memory, bool on_threads, std::uint64_t failing_write = 0,
                 const std::string& failing_file = "Quizet.usr") {
  Outcome outcome;
  ConcurrentFileSystem concurrent(memory, failing_file, failing_write);
  platform::FileSystem& files = on_threads ? static_cast<platform::FileSystem&>(concurrent)
                                           : static_cast<platform::FileSystem&>(memory);
  MemoryProcess process(memory);
  RecordingConsole console;
  FakeBreakWatch breaks;
  FakeClock clock;
  outcome.status = app::RunAndReport({files, process, console, breaks, clock}, {});
  outcome.console = console.text;
  outcome.writes = concurrent.writes();
  outcome.write_lengths = concurrent.write_lengths();
  return outcome;
}

void SetUpGame(MemoryFileSystem& memory, const Bytes& users) {
  memory.AddFile("Quizet.usr", users);
  memory.AddFile("Quizet.DAT", DefaultCategoryFile());
}

TEST(RunOnThreads, LeavesWhatARunOnOneThreadLeavesAndAfterAFailedWriteTheSameCommandDoesToo) {
  const Bytes users = DenseUsers();
  DirectorySnapshot on_one_thread;
  {
    MemoryFileSystem memory;
    SetUpGame(memory, users);
    const Outcome run = PlainRun(memory, false);
    ASSERT_EQ(run.status, 0) << run.console;
    on_one_thread = memory.Snapshot();
  }
  ASSERT_TRUE(on_one_thread.at("Quizet.usr") == RolledUserFile(users));

  std::uint64_t writes = 0;
  {
    MemoryFileSystem memory;
    SetUpGame(memory, users);
    const Outcome run = PlainRun(memory, true);
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_TRUE(memory.Snapshot() == on_one_thread) << "the roll on threads left another game";
    writes = run.writes;
  }
  ASSERT_GT(writes, 40u) << "too few writes for a roll of many units";

  // What a failed run left and what the same command again makes of it; counts the failures
  // that came after a progress mark was on disk.
  const Bytes rolled = RolledUserFile(users);
  int failures_after_a_mark = 0;
  const auto fail_a_user_file_write = [&](std::uint64_t failing) {
    SCOPED_TRACE("user file write " + std::to_string(failing) + " of " + std::to_string(writes) +
                 " fails");
    MemoryFileSystem memory;
    SetUpGame(memory, users);
    const Outcome failed = PlainRun(memory, true, failing);
    EXPECT_EQ(failed.status, 162) << failed.console;
    EXPECT_NE(failed.console.find("Runtime error 162 at "), std::string::npos) << failed.console;
    const DirectorySnapshot left = memory.Snapshot();
    if (failing > 1) {
      EXPECT_EQ(left.count("RANKWELL.JNL"), 1u) << "a failure in the roll left no journal";
    }
    // What a mark says is rolled must be: the next run does not look at those records again.
    if (left.count("RANKWELL.JNL") == 1) {
      const auto journal = ReferenceRecovery(left.at("RANKWELL.JNL"), left.at("Quizet.usr"),
                                             memory.FileIdentityOf("Quizet.usr"));
      const std::size_t marked = static_cast<std::size_t>(journal.rolled_below) * 485;
      if (marked > 0) ++failures_after_a_mark;
      const Bytes& now = left.at("Quizet.usr");
      EXPECT_TRUE(std::equal(now.begin(), now.begin() + static_cast<std::ptrdiff_t>(marked),
                             rolled.begin()))
          << "the progress mark at record " << journal.rolled_below << " says more than is rolled";
    }
    const Outcome again = PlainRun(memory, true);
    EXPECT_EQ(again.status, 0) << again.console;
    EXPECT_TRUE(memory.Snapshot() == on_one_thread)
        << "the same command again did not leave what one complete run leaves";
  };
  // The write before the roll's own (the last record written back as it is), the roll's first,
  // a third and two thirds in, and around the progress mark, which falls some nine tenths in.
  for (const std::uint64_t failing :
       {std::uint64_t{1}, std::uint64_t{2}, writes / 3, writes * 2 / 3, writes * 9 / 10,
        writes * 19 / 20, writes * 39 / 40, writes}) {
    fail_a_user_file_write(failing);
  }
  // Where the mark falls depends on which units the threads finish first, and when the units
  // done from the start pass it only with the last, there is none: more failures from the last
  // write back, until one comes after a mark (that does not last for a dozen runs).
  for (std::uint64_t back = 1; back <= 12 && failures_after_a_mark == 0; ++back) {
    fail_a_user_file_write(writes - back * (writes / 60));
  }
  EXPECT_GT(failures_after_a_mark, 0) << "no failure came after a progress mark";

  // The journal's writes: its pieces, written on their own thread as the scan goes (the first,
  // one inside, the last), its trailer and empty mark slots (44 bytes) when the roll commits it,
  // and the progress mark (16 bytes) when there is one.
  std::vector<std::size_t> journal_writes;
  {
    MemoryFileSystem memory;
    SetUpGame(memory, users);
    const Outcome run = PlainRun(memory, true, 0, "RANKWELL.JNL");
    ASSERT_EQ(run.status, 0) << run.console;
    journal_writes = run.write_lengths;
  }
  const auto trailer = std::find(journal_writes.begin(), journal_writes.end(), 44);
  ASSERT_NE(trailer, journal_writes.end());
  const auto pieces = static_cast<std::uint64_t>(trailer - journal_writes.begin());
  ASSERT_GT(pieces, 2u) << "a journal of several pieces";
  for (const std::uint64_t failing :
       {std::uint64_t{1}, pieces / 2, pieces, pieces + 1, pieces + 2}) {
    SCOPED_TRACE("journal write " + std::to_string(failing) + " fails; the pieces are " +
                 std::to_string(pieces));
    MemoryFileSystem memory;
    SetUpGame(memory, users);
    const Outcome failed = PlainRun(memory, true, failing, "RANKWELL.JNL");
    // The mark's write, when the run made none, fails nothing.
    if (failing <= pieces + 1 || failed.writes >= failing) {
      EXPECT_EQ(failed.status, 162) << failed.console;
    }
    const Outcome again = PlainRun(memory, true);
    EXPECT_EQ(again.status, 0) << again.console;
    EXPECT_TRUE(memory.Snapshot() == on_one_thread)
        << "the same command again did not leave what one complete run leaves";
  }
}

// Users who played only from record `players_from` on (and the first `early`): the roll's next
// record after the first few lies more than two stretches past the last it rolled, beyond the
// room the marks give, with nothing rolled since to mark.
Bytes LatePlayers(std::size_t count, std::size_t early, std::size_t players_from) {
  std::vector<UserSpec> users(count);
  for (std::size_t k = 0; k < users.size(); ++k) {
    users[k].name = "p" + std::to_string(k);
    if (k >= early && k < players_from) continue;
    for (std::size_t d = 0; d < 7; ++d) {
      users[k].asked[d] = static_cast<std::uint16_t>((k + d) % 9 + 1);
      users[k].answered[d] = static_cast<std::uint16_t>((k * 3 + d) % 5);
    }
  }
  return UserFile(users);
}

// A mark may claim the records that nothing journalled lies among, so a roll that waits for room
// past a long stretch of users who did not play has a mark to wait for, and is not left waiting.
TEST(RunOnThreads, ARollWhoseNextRecordLiesFarPastTheLastItRolledGoesOn) {
  struct Case {
    const char* name;
    std::size_t users;
    std::size_t early;
    std::size_t players_from;
  };
  const Case cases[] = {
      {"a sparse journal, rolled in one thread", 300000, 1000, 295000},
      {"a dense journal's units, rolled on threads", 600000, 1000, 280000},
      // The first unit ends where the gap begins: the thread of the second is not the lowest
      // when it comes to wait, and becomes so only once the first is done.
      {"a dense journal whose second unit begins far past the first", 600000, 4096, 290000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes users = LatePlayers(c.users, c.early, c.players_from);
    MemoryFileSystem memory;
    SetUpGame(memory, users);
    const Outcome run = PlainRun(memory, true);
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_TRUE(memory.Snapshot().at("Quizet.usr") == RolledUserFile(users));
    EXPECT_EQ(memory.Snapshot().count("RANKWELL.JNL"), 0u);
  }
}

}  // namespace
}  // namespace rankwell::testing
