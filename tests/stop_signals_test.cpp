// Signals from outside: every one that would end the process by default stops the run at a safe
// point instead, with "^C" and 255, so that no data lock and no working file is left behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "support/expect_entries.h"
#include "support/game_dir.h"
#include "support/invariants.h"
#include "support/live_run.h"

namespace rankwell::testing {
namespace {

using namespace std::chrono_literals;

// Every signal whose default action ends the process and that one process sends another. The
// process's own faults (SIGSEGV and the like) are not stops the run can make safe.
std::vector<int> StopSignals() {
  std::vector<int> signals = {SIGHUP,  SIGINT,   SIGQUIT,      SIGUSR1, SIGUSR2, SIGALRM,
                              SIGTERM, SIGXCPU,  SIGVTALRM,    SIGPROF, SIGIO,   SIGSTKFLT,
                              SIGPWR,  SIGRTMIN, SIGRTMIN + 7, SIGRTMAX};
  return signals;
}

std::string NameOf(int signal_number) {
  return std::to_string(signal_number) + " (" + strsignal(signal_number) + ")";
}

bool Exists(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

UserSpec Player(const std::string& name, std::uint16_t per_day) {
  UserSpec user{name, {}, {}};
  user.asked.fill(10);
  user.answered.fill(per_day);
  return user;
}

TEST(StopSignals, EachEndsTheLockWaitWithCaretCAndChangesNothing) {
  const Bytes users = UserFile({Player("Ann", 6)});
  for (const int signal_number : StopSignals()) {
    SCOPED_TRACE(NameOf(signal_number));
    TempDir dir;
    dir.Write("Quizet.usr", users);
    dir.Write("MAIN.TMP", Text("game"));
    LiveRun tool(dir.path(), {});
    // The handlers are in place before the first line is written.
    ASSERT_TRUE(tool.WaitForOutput(BannerLines(30), 30s)) << tool.output();
    tool.Signal(signal_number);
    const RunResult result = tool.Wait();
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(result.output, BannerLines(30) + "^C\n");
    // The lock named as the directory spells it; the fixed clock dates the wait's start too.
    EXPECT_EQ(result.error_output, LogLine("broken off (^C, status 255) while waiting on the "
                                           "game's lock MAIN.TMP since 2026-03-14 00:05:00",
                                           dir.path()));
    ExpectEntries(dir, {{"Quizet.usr", users}, {"MAIN.TMP", Text("game")}});
  }
}

// The run holds the data lock while it builds the default category file in RANKWELL.TMP. The
// test watches for the lock as fast as it can and sends the signal a random number of looks
// after it appeared, so that the signals land all over that short section. As root it does so in
// a directory of the game's user as well, where the run has given up root before it takes the
// lock.
TEST(StopSignals, AtRandomMomentsOfTheLockedSectionLeaveNeitherLockNorWorkingFile) {
  constexpr int kTriesPerSignal = 6;
  std::mt19937 random(11);
  std::uniform_int_distribution<int> extra_looks(0, 400);
  std::vector<UserSpec> players;
  for (int k = 0; k < 50; ++k) players.push_back(Player("p" + std::to_string(k), 5));
  const Bytes users = UserFile(players);
  for (const DirectoryOwner owner : DirectoryOwnersToTry()) {
    int sent_while_held = 0;
    int tries = 0;
    for (const int signal_number : StopSignals()) {
      for (int attempt = 0; attempt < kTriesPerSignal; ++attempt) {
        SCOPED_TRACE(NameOf(signal_number) + ", try " + std::to_string(attempt) + " " +
                     DescribeOwner(owner));
        TempDir dir;
        dir.Write("Quizet.usr", users);
        GiveDirectory(dir, owner);
        const DirectorySnapshot before = dir.Snapshot();
        const std::string lock = dir / "Main.Tmp";
        RunningTool tool(dir.path(), {});
        bool seen = false;
        while (!seen && !tool.HasExited()) seen = Exists(lock);
        for (int look = extra_looks(random); look > 0; --look) Exists(lock);
        tool.Signal(signal_number);
        if (seen && Exists(lock)) ++sent_while_held;
        ++tries;
        const RunResult result = tool.Wait();

        EXPECT_EQ(result.signal, 0);
        EXPECT_TRUE(result.exit_status == 0 || result.exit_status == 255) << result.exit_status;
        if (result.exit_status == 255) {
          EXPECT_EQ(result.output.substr(result.output.size() - 3), "^C\n") << result.output;
        }
        EXPECT_FALSE(Exists(lock));
        EXPECT_FALSE(Exists(dir / "RANKWELL.TMP"));
        const auto problems = CheckInvariants(
            before, dir.Snapshot(), {}, {result.exit_status, result.signal, result.output, false});
        for (const std::string& problem : problems) ADD_FAILURE() << problem;
        if (::testing::Test::HasFailure()) return;
      }
    }
    // Without signals that arrived while the lock was held, the test would have shown nothing.
    EXPECT_GT(sent_while_held, 0) << "of " << tries << " " << DescribeOwner(owner);
    std::cout << sent_while_held << " of " << tries << " signals sent while the lock was held "
              << DescribeOwner(owner) << "\n";
  }
}

}  // namespace
}  // namespace rankwell::testing
