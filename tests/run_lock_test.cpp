// One run after another: each run is one day of the game, so runs that meet in one directory (a
// scheduled run and one by hand, or two days' runs that waited on the same game lock) must leave
// exactly what they would have left one after the other.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/run.h"
#include "support/expect_entries.h"
#include "support/fake_clock.h"
#include "support/fake_process.h"
#include "support/game_dir.h"
#include "support/live_run.h"
#include "support/memory_file_system.h"
#include "toplist/roll_record.h"

namespace rankwell::testing {
namespace {

using namespace std::chrono_literals;

// Users whose days all differ, so that every roll gives another list.
Bytes Users() {
  std::vector<UserSpec> users;
  for (std::uint16_t k = 0; k < 12; ++k) {
    UserSpec user{"user" + std::to_string(k), {}, {}};
    for (std::size_t d = 0; d < 7; ++d) {
      user.asked[d] = static_cast<std::uint16_t>(8 + (k * 3 + d * 5) % 9);
      user.answered[d] = static_cast<std::uint16_t>((k + d * 7) % 9);
    }
    users.push_back(user);
  }
  return UserFile(users);
}

void WriteGame(const TempDir& dir) {
  dir.Write("Quizet.Cfg", SettingsRecord(20));
  dir.Write("Quizet.usr", Users());
  dir.Write("Quizet.DAT", DefaultCategoryFile());
}

// Whether the process sleeps between two tries of a lock, as /proc tells: the only sleeps of a run
// are its pauses in the waits for the run lock and the data lock. Unknown (false) where /proc does
// not tell.
bool SleepsInALockWait(pid_t pid) {
  std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  if (!(syscall >> number)) return false;
#ifdef SYS_nanosleep
  if (number == SYS_nanosleep) return true;
#endif
  return number == SYS_clock_nanosleep;
}

// Until every run that has not ended has been seen in a lock wait, so that none of them comes to
// the run lock only after another has finished (a run that never waited behind another takes a
// record two days ahead for a clock set back, rightly).
void WaitUntilEveryRunWaits(const std::vector<std::unique_ptr<LiveRun>>& tools) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  std::vector<bool> seen(tools.size(), false);
  while (std::chrono::steady_clock::now() < deadline) {
    bool all = true;
    for (std::size_t i = 0; i < tools.size(); ++i) {
      seen[i] = seen[i] || tools[i]->HasExited() || SleepsInALockWait(tools[i]->pid());
      all = all && seen[i];
    }
    if (all) return;
    std::this_thread::sleep_for(1ms);
  }
  ADD_FAILURE() << "not every run came to a lock wait within 30 s";
}

// --- in process ---------------------------------------------------------------------------------

struct InProcessRun {
  int status;
  std::string console;
  std::vector<std::string> log;
};

InProcessRun RunInMemory(MemoryFileSystem& memory, std::uint64_t pauses_allowed) {
  FaultyFileSystem files(memory, Fault{});
  FaultyProcess process(files, memory);
  RecordingConsole console;
  FakeBreakWatch breaks;
  breaks.pauses_allowed = pauses_allowed;
  FakeClock clock;
  const int status = app::RunAndReport({files, process, console, breaks, clock}, {});
  return {status, console.text, files.log()};
}

void AddGame(MemoryFileSystem& memory) {
  memory.AddFile("Quizet.Cfg", SettingsRecord(20));
  memory.AddFile("Quizet.usr", Users());
  memory.AddFile("Quizet.DAT", DefaultCategoryFile());
}

TEST(RunLock, IsTakenBeforeTheSettingsAndHeldToTheEnd) {
  MemoryFileSystem memory;
  AddGame(memory);
  memory.run_lock_busy_tries = 2;  // another run lets go after two looks
  const InProcessRun run = RunInMemory(memory, 3);

  EXPECT_EQ(run.status, 0) << run.console;
  ASSERT_GE(run.log.size(), 5u);
  EXPECT_EQ(run.log[0], "inspect .");  // whose directory it is
  EXPECT_EQ(run.log[1], "lockdir .");
  EXPECT_EQ(run.log[2], "lockdir .");
  EXPECT_EQ(run.log[3], "lockdir .");
  EXPECT_EQ(run.log[4], "list .") << "the settings are sought once the lock is held";
  EXPECT_EQ(run.log.back(), "unlockdir .");
  EXPECT_FALSE(memory.run_lock_held);
}

TEST(RunLock, BreakWhileWaitingEndsWithCaretCAndChangesNothing) {
  MemoryFileSystem memory;
  AddGame(memory);
  const auto before = memory.Snapshot();
  memory.run_lock_busy_tries = 1000;  // held by a run that does not end
  const InProcessRun run = RunInMemory(memory, 3);

  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.console, "^C\n");
  for (const std::string& call : run.log) {
    EXPECT_TRUE(call == "inspect ." || call == "lockdir ." || call == "unlockdir .") << call;
  }
  EXPECT_EQ(memory.Snapshot(), before);
  EXPECT_FALSE(memory.run_lock_held);
}

// Another run that holds the directory for long is told of as the game's lock is: once the wait
// has lasted five seconds of pauses, and in the log line of a break. The clock shows the wait's
// start two seconds after the run's.
TEST(RunLock, ALongWaitIsToldOfOnStandardErrorAndNamedInTheLogLineOfABreak) {
  const std::string kWaitLine =
      "rankwell: waiting on another run of rankwell in this directory since 2026-03-14 00:05:02; "
      "this run goes on once that one ends.\n";
  struct Case {
    const char* label;
    std::uint64_t busy_tries;  // before the other run lets go
    std::size_t break_at;      // the pause at which the operator breaks (0: none)
    std::string errors;
  };
  const Case cases[] = {
      {"let go after 4.98 s", 249, 0, RolledLogLine(12, 12)},
      {"let go after 6 s", 300, 0, kWaitLine + RolledLogLine(12, 12)},
      {"broken off after 5.2 s", 1000, 259,
       kWaitLine +
           "rankwell: 2026-03-14 00:05:00 in /srv/quizet: broken off (^C, status 255) while "
           "waiting on another run of rankwell in this directory since 2026-03-14 00:05:02.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MemoryFileSystem files;
    AddGame(files);
    files.run_lock_busy_tries = c.busy_tries;
    RecordingConsole console;
    ScriptedBreaks breaks;
    breaks.at_pause = [&](std::size_t number) { return c.break_at != 0 && number == c.break_at; };
    ClockMovedOn clock(kTestNow, {2026, 3, 14, 0, 5, 2});
    MemoryProcess process(files);
    const int status = app::RunAndReport({files, process, console, breaks, clock}, {});
    EXPECT_EQ(status, c.break_at != 0 ? 255 : 0) << console.text;
    if (c.break_at != 0) {
      EXPECT_EQ(console.text, "^C\n");
    }
    EXPECT_EQ(console.error_text, c.errors);
    EXPECT_FALSE(files.run_lock_held);
  }
}

// --- end to end
// -----------------------------------------------------------------------------------

// The directory held by the test as another run would hold it.
class HeldDirectory {
 public:
  explicit HeldDirectory(const std::string& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0) throw std::runtime_error("cannot lock " + path);
  }
  ~HeldDirectory() { Release(); }
  HeldDirectory(const HeldDirectory&) = delete;
  HeldDirectory& operator=(const HeldDirectory&) = delete;
  void Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

TEST(RunLock, RunWaitsSilentlyWhileAnotherRunHoldsItAndGoesOnAfterwards) {
  TempDir dir;
  WriteGame(dir);
  TempDir alone;
  WriteGame(alone);
  ASSERT_EQ(RunRankwell(alone.path(), {}).exit_status, 0);

  HeldDirectory other_run(dir.path());
  LiveRun tool(dir.path(), {});
  EXPECT_FALSE(tool.WaitForOutput("R", 300ms)) << "printed while waiting: " << tool.output();
  EXPECT_FALSE(tool.HasExited());
  other_run.Release();
  const RunResult result = tool.Wait();
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.error_output.rfind("rankwell: 2026-03-14 00:05:00 in " + dir.path() + ": ", 0),
            0u)
      << result.error_output;
  ExpectNoConsoleErrors(result);
  ExpectEntries(dir, alone.Snapshot());
}

TEST(RunLock, BreakDuringTheWaitGivesCaretCAndChangesNothing) {
  for (const int signal_number : {SIGINT, SIGTERM, SIGQUIT}) {
    SCOPED_TRACE(signal_number);
    TempDir dir;
    WriteGame(dir);
    const auto before = dir.Snapshot();
    HeldDirectory other_run(dir.path());
    LiveRun tool(dir.path(), {});
    EXPECT_FALSE(tool.WaitForOutput("R", 200ms)) << tool.output();
    tool.Signal(signal_number);
    const RunResult result = tool.Wait();
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(result.output, "^C\n");
    EXPECT_EQ(result.error_output,
              LogLine("broken off (^C, status 255) while waiting on another run of rankwell in "
                      "this directory since 2026-03-14 00:05:00",
                      dir.path()));
    ExpectEntries(dir, before);
  }
}

// Yesterday's and today's runs (and one more) waited on a lock left by the game; the operator
// removes it and they all go on at once, taking the run lock in no set order. Started on as many
// days, they roll once each, whichever goes first; started on one day, once in all.
// Also as root in a directory of the game's user, where every run takes that user's identity:
// the run lock must hold between runs that are no longer root.
TEST(RunLock, RunsReleasedTogetherLeaveWhatAsManyRunsOneAfterTheOtherLeave) {
  for (const DirectoryOwner owner : DirectoryOwnersToTry()) {
    for (const bool one_day : {false, true}) {
      for (const int runs : {2, 3}) {
        // The day each run started on: as many days as runs, or all the same day.
        std::vector<platform::LocalTime> started;
        for (int i = 0; i < runs; ++i) started.push_back(DaysAfter(kTestNow, one_day ? 0 : i));
        TempDir sequential;
        WriteGame(sequential);
        GiveDirectory(sequential, owner);
        for (int i = 0; i < runs; ++i) {
          ASSERT_EQ(RunRankwell(sequential.path(), {}, At(started[static_cast<std::size_t>(i)]))
                        .exit_status,
                    0);
        }
        auto expected = sequential.Snapshot();
        Bytes rolled = Users();
        for (int i = 0; i < (one_day ? 1 : runs); ++i) rolled = RolledUserFile(rolled);
        EXPECT_TRUE(expected.at("Quizet.usr") == rolled);
        // Which run rolled last depends on the order the lock gave: the record and its witness
        // are judged apart.
        expected.erase("RANKWELL.DAY");
        expected.erase("RANKWELL.WIT");
        // So are the moments of the lists in the places: ExpectEntries judges them by the list.
        expected.erase("RANKWELL.PLC");
        for (int round = 0; round < 8; ++round) {
          SCOPED_TRACE(std::to_string(runs) + " runs on " +
                       (one_day ? "one day " : "as many days ") + DescribeOwner(owner) +
                       ", round " + std::to_string(round));
          TempDir dir;
          WriteGame(dir);
          dir.Write("Main.tmp", {});  // left by a crashed game
          GiveDirectory(dir, owner);
          std::vector<std::unique_ptr<LiveRun>> tools;
          for (int i = 0; i < runs; ++i) {
            tools.push_back(std::make_unique<LiveRun>(dir.path(), std::vector<std::string>{},
                                                      At(started[static_cast<std::size_t>(i)])));
          }
          // One of them holds the run lock and shows its banner; the others wait without a word.
          bool banner = false;
          const auto deadline = std::chrono::steady_clock::now() + 30s;
          while (!banner && std::chrono::steady_clock::now() < deadline) {
            for (auto& tool : tools) banner = banner || tool->WaitForOutput("questions\n", 20ms);
          }
          ASSERT_TRUE(banner);
          WaitUntilEveryRunWaits(tools);
          ASSERT_EQ(::unlink((dir / "Main.tmp").c_str()), 0);
          int nothing_changed = 0;
          for (auto& tool : tools) {
            const RunResult result = tool->Wait();
            EXPECT_EQ(result.exit_status, 0) << result.output;
            // A run that waited finds a later day rolled first without taking it for a clock
            // set back.
            ExpectNoConsoleErrors(result);
            EXPECT_EQ(result.error_output.find("the clock is set back"), std::string::npos)
                << result.error_output;
            if (result.output.find("; nothing was changed.\n") != std::string::npos) {
              ++nothing_changed;
            }
          }
          EXPECT_EQ(nothing_changed, one_day ? runs - 1 : 0);
          auto after = dir.Snapshot();
          const Bytes record = after["RANKWELL.DAY"];
          EXPECT_EQ(Joined(WitnessProblems(after["RANKWELL.WIT"], record)), "");
          after.erase("RANKWELL.DAY");
          after.erase("RANKWELL.WIT");
          ExpectEntries(after, expected);
          const auto decoded = toplist::DecodeRollRecord(record.data(), record.size());
          ASSERT_TRUE(decoded.has_value());
          EXPECT_EQ(decoded->sequence, one_day ? 1u : static_cast<std::uint64_t>(runs));
          std::vector<std::string> days = {FormatLocalTime(decoded->started)};
          for (const auto& earlier : decoded->earlier) days.push_back(FormatLocalTime(earlier));
          std::sort(days.begin(), days.end());
          std::vector<std::string> expected_days;
          for (int i = 0; i < (one_day ? 1 : runs); ++i) {
            expected_days.push_back(FormatLocalTime(started[static_cast<std::size_t>(i)]));
          }
          EXPECT_EQ(days, expected_days);
          if (owner == DirectoryOwner::kGameUser) {
            // Every file the runs made or replaced is the game user's, as it would be after runs
            // of that user.
            EXPECT_EQ(EntriesNotOwnedBy(dir, kGameUserId), std::vector<std::string>{});
          }
          if (::testing::Test::HasFailure()) return;
        }
      }
    }
  }
}

}  // namespace
}  // namespace rankwell::testing
