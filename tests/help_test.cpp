// Asking the tool about itself: help and the version are answered without touching the game
// directory, even where an ordinary run would wait on a held lock or change every file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/expect_entries.h"
#include "support/game_dir.h"
#include "support/live_run.h"

namespace rankwell::testing {
namespace {

using namespace std::chrono_literals;

// A directory in which an ordinary run would change something at every step: it would create
// the category file, wait forever on the game's lock, remove the leftover working file, replace
// the list and roll the user.
struct BusyGameDirectory {
  TempDir dir;
  Entries before;
  int held_working_file = -1;

  BusyGameDirectory() {
    dir.Write("Quizet.usr", UserFile({{"Ann", {9, 9, 9, 9, 9, 9, 9}, {8, 8, 8, 8, 8, 8, 8}}}));
    dir.Write("Quizet.Cfg", SettingsRecord(20));
    dir.Write("WEEKLY.DAT", WeeklyEntryRecord("Yesterday", 70, 50));
    dir.Write("Main.tmp", {});
    dir.Write("RANKWELL.TMP", Bytes(100, 0xAB));
    // Held as a run in progress holds it, so that one that looked at it would stop with an error.
    held_working_file = ::open((dir / "RANKWELL.TMP").c_str(), O_RDWR | O_CLOEXEC);
    if (held_working_file >= 0) ::flock(held_working_file, LOCK_EX);
    before = dir.Snapshot();
  }
  ~BusyGameDirectory() {
    if (held_working_file >= 0) ::close(held_working_file);
  }
};

// Runs the tool and gives what it printed once it ended; a tool that does not end within a few
// seconds (a run waiting on the lock) fails the test and is killed.
RunResult RunToTheEnd(const std::string& directory, const std::vector<std::string>& arguments) {
  LiveRun run(directory, arguments);
  for (int i = 0; i < 500 && !run.HasExited(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(run.HasExited()) << "still running after 5 s";
  if (!run.HasExited()) return {};
  return run.Wait();
}

TEST(Help, EverySpellingShowsTheUsageAndChangesNothing) {
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--help"},
                                                    {"-h"},
                                                    {"-?"},
                                                    {"/?"},
                                                    {"--help", "AGAIN"},
                                                    {"--help", "FORCE"}}) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    BusyGameDirectory game;
    ASSERT_GE(game.held_working_file, 0);
    const RunResult result = RunToTheEnd(game.dir.path(), arguments);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.error_output, "");
    EXPECT_EQ(result.output.rfind("Usage: rankwell [AGAIN | FORCE]\n", 0), 0u) << result.output;
    // What a run does, once a day, AGAIN and FORCE, the one instruction after a failure, the exit
    // statuses and where to read on.
    for (const char* part :
         {"WEEKLY.DAT", "seven-day window", "RANKWELL.DAY", "AGAIN", "FORCE",
          "run the\nsame command again", "Exit status", "255", "Runtime error", "man rankwell"}) {
      EXPECT_NE(result.output.find(part), std::string::npos) << part;
    }
    EXPECT_EQ(result.output.find("Rankwell - For use with"), std::string::npos);
    ExpectEntries(game.dir, game.before);
  }
}

TEST(Help, VersionIsTheProjectsAndChangesNothing) {
  BusyGameDirectory game;
  ASSERT_GE(game.held_working_file, 0);
  const RunResult result = RunToTheEnd(game.dir.path(), {"--version"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, std::string("rankwell ") + RANKWELL_PROJECT_VERSION + "\n");
  EXPECT_EQ(result.error_output, "");
  ExpectEntries(game.dir, game.before);
}

}  // namespace
}  // namespace rankwell::testing
