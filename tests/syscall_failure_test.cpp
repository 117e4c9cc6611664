// End to end, with the real binary: every file operation of a plain run fails in turn. strace's
// fault injection makes the one system call fail with EIO (`-e inject=CALL:error=EIO:when=N`),
// so the program under test is the one that ships but for its clock, with no hook of its own.
// After each failure the game's files must be whole, and the same command run again must leave
// exactly what one complete run leaves: every window rolled once, today's list, the roll
// recorded, no working file, journal or lock behind.
//
// The calls are those of a traced complete run that name the game directory or a file in it;
// the loader's and the console's are left out. The clock is fixed (RANKWELL_TEST_NOW), so that
// the day never depends on the real date.
#include <gtest/gtest.h>
#include <unistd.h>

#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_clock.h"
#include "support/game_dir.h"
#include "support/invariants.h"
#include "support/traced_run.h"

namespace rankwell::testing {
namespace {

const char* const kRollRecord = "RANKWELL.DAY";
constexpr platform::LocalTime kYesterday{2026, 3, 13, 0, 5, 10};
// The run again, on the same day, a little later.
constexpr platform::LocalTime kLater{2026, 3, 14, 0, 30, 0};

// Just over two blocks of the roll, so that a failure can fall between two of its writes.
Bytes FixtureUsers() {
  std::vector<UserSpec> users;
  for (int k = 0; k < 4400; ++k) {
    UserSpec user;
    user.name = "user" + std::to_string(k);
    const auto day = static_cast<std::uint16_t>(k % 3);
    user.asked = {day, day, day, day, day, day, static_cast<std::uint16_t>(k % 7)};
    user.answered = {0, day, 0, day, 0, 0, 1};
    if (k % 97 == 5) {
      user.answered = {9, 8, 7, 6, 5, 4, static_cast<std::uint16_t>(k % 11)};
      user.asked = {20, 20, 20, 20, 20, 20, 20};
    }
    users.push_back(user);
  }
  return UserFile(users);
}

// The game as the night's run finds it: yesterday's roll recorded, no category file yet.
void SetUpGame(const TempDir& dir, const Bytes& users) {
  for (const auto& [name, bytes] : dir.Snapshot()) ::unlink((dir / name).c_str());
  dir.Write("Quizet.Cfg", SettingsRecord(24));
  dir.Write("Quizet.usr", users);
  dir.Write("weekly.dat",
            Concat({WeeklyEntryRecord("Yesterday", 70, 50), WeeklyEntryRecord("Before", 70, 40)}));
  dir.Write(kRollRecord, RollRecordFile(41, kYesterday));
}

TEST(SyscallFailure, EveryFileOperationOfAPlainRunFailsInTurnAndTheSameCommandAgainIsExact) {
  const std::string unavailable = StraceUnavailable();
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  const Bytes users = FixtureUsers();
  TempDir dir;
  TempDir logs;
  const std::string directory = ResolvedPath(dir.path());

  // One complete run, traced: what every failed run and the run after it must come to.
  SetUpGame(dir, users);
  const DirectorySnapshot before = dir.Snapshot();
  const RunResult clean =
      RunAt(dir.path(), kTestNow, {}, {"-y", "-qq", "-e", "signal=none", "-o", logs / "trace"});
  ASSERT_EQ(clean.exit_status, 0) << clean.output << clean.error_output;
  const DirectorySnapshot complete = dir.Snapshot();
  const auto clean_problems =
      CheckInvariants(before, complete, {}, {clean.exit_status, 0, clean.output, false, kTestNow});
  ASSERT_TRUE(clean_problems.empty()) << Joined(clean_problems);
  ASSERT_TRUE(complete.at("Quizet.usr") == RolledUserFile(users));
  ASSERT_TRUE(complete.at(kRollRecord) == RollRecordFile(42, kTestNow, {kYesterday}));

  const Bytes trace = logs.Read("trace");
  const std::vector<TracedCall> calls =
      GameFileCalls(std::string(trace.begin(), trace.end()), directory);
  ASSERT_GT(calls.size(), 40u) << "the trace shows too few calls on the game's files";

  // A few at a time, each in a directory of its own: the calls are the same in any directory.
  constexpr std::size_t kWorkers = 4;
  std::mutex mutex;
  std::map<int, int> statuses;
  std::map<std::string, int> by_call;
  const auto fail_in_turn = [&](std::size_t worker) {
    TempDir own;
    for (std::size_t i = worker; i < calls.size(); i += kWorkers) {
      const TracedCall& call = calls[i];
      SCOPED_TRACE("EIO in call " + std::to_string(call.ordinal) + " of " + call.name + ": " +
                   call.line);
      SetUpGame(own, users);
      const RunResult failed =
          RunAt(own.path(), kTestNow, {},
                {"-qq", "-o", "/dev/null", "-e",
                 "inject=" + call.name + ":error=EIO:when=" + std::to_string(call.ordinal)});
      {
        const std::lock_guard<std::mutex> hold(mutex);
        ++statuses[failed.exit_status];
        ++by_call[call.name];
      }
      const DirectorySnapshot after_failure = own.Snapshot();
      const auto problems =
          CheckInvariants(before, after_failure, {},
                          {failed.exit_status, failed.signal, failed.output, false, kTestNow});
      EXPECT_TRUE(problems.empty()) << Joined(problems) << "\nconsole: " << failed.output;

      // The one instruction after any failure: the same command again.
      const RunResult again = RunAt(own.path(), kLater, {});
      EXPECT_EQ(again.exit_status, 0) << again.output << again.error_output;
      const DirectorySnapshot after = own.Snapshot();
      const auto again_problems = CheckInvariants(
          after_failure, after, {}, {again.exit_status, again.signal, again.output, false, kLater});
      EXPECT_TRUE(again_problems.empty()) << Joined(again_problems);
      const auto differences = DifferencesFromCompleteRun(complete, after, {kTestNow, kLater});
      EXPECT_TRUE(differences.empty())
          << "after the failed run (status " << failed.exit_status << ", console " << failed.output
          << ") and the same command again:" << Joined(differences);
    }
  };
  std::vector<std::thread> workers;
  for (std::size_t worker = 0; worker < kWorkers; ++worker)
    workers.emplace_back(fail_in_turn, worker);
  for (std::thread& worker : workers) worker.join();
  std::cout << calls.size() << " calls on the game's files failed in turn;";
  for (const auto& [name, count] : by_call) std::cout << " " << name << " " << count;
  std::cout << "; exit statuses:";
  for (const auto& [status, count] : statuses) std::cout << " " << status << " x" << count;
  std::cout << "; each followed by the same command again\n";
  RecordProperty("calls_failed", std::to_string(calls.size()));
}

}  // namespace
}  // namespace rankwell::testing
