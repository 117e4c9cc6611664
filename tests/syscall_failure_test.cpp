// End to end, with the real binary: every file operation of a plain run fails in turn, in a
// night's run and in one that finishes a roll that a kill left halfway earlier the same day; and
// the flush that a long roll makes on a thread of its own fails.
// strace's fault injection makes the one system call fail with EIO (`-e
// inject=CALL:error=EIO:when=N`), so the program under test is the one that ships but for its
// clock, with no hook of its own. After each failure the game's files must be whole, and the same
// command run again must leave exactly what one complete run leaves: every window rolled once,
// today's list, the roll recorded, no working file, journal or lock behind.
//
// The calls are those of a traced complete run that name the game directory or a file in it;
// the loader's and the console's are left out. The clock is fixed (RANKWELL_TEST_NOW), so that
// the day never depends on the real date.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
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
  return UserFile(UsersOverTwoBlocks(0));
}

// Makes the directory hold exactly `game`.
void SetUpGame(const TempDir& dir, const DirectorySnapshot& game) {
  for (const auto& [name, bytes] : dir.Snapshot()) ::unlink((dir / name).c_str());
  for (const auto& [name, bytes] : game) dir.Write(name, bytes);
}

// The game as the night's run finds it: yesterday's roll recorded, no category file yet.
DirectorySnapshot NightsGame(const Bytes& users) {
  return {{"Quizet.Cfg", SettingsRecord(24)},
          {"Quizet.usr", users},
          {"weekly.dat",
           Concat({WeeklyEntryRecord("Yesterday", 70, 50), WeeklyEntryRecord("Before", 70, 40)})},
          {kRollRecord, RollRecordFile(41, kYesterday)}};
}

// The night's game after a run earlier today was killed halfway through its roll, at the write
// to the user file in the middle of the roll's writes, found in a traced complete run.
DirectorySnapshot GameWithAKilledRoll(const Bytes& users) {
  const platform::LocalTime earlier_today{2026, 3, 14, 0, 1, 0};
  TempDir dir;
  TempDir logs;
  SetUpGame(dir, NightsGame(users));
  const RunResult traced = RunAt(dir.path(), earlier_today, {},
                                 {"-y", "-qq", "-e", "signal=none", "-o", logs / "trace"});
  EXPECT_EQ(traced.exit_status, 0) << traced.output << traced.error_output;
  const Bytes trace = logs.Read("trace");
  std::vector<unsigned> roll_writes;
  for (const TracedCall& call :
       GameFileCalls(std::string(trace.begin(), trace.end()), ResolvedPath(dir.path()))) {
    if (call.name == "pwrite64" && call.line.find("/Quizet.usr>") != std::string::npos) {
      roll_writes.push_back(call.ordinal);
    }
  }
  EXPECT_GE(roll_writes.size(), 2u) << "the roll is written in one piece";
  if (roll_writes.empty()) return {};
  SetUpGame(dir, NightsGame(users));
  const RunResult killed = RunAt(dir.path(), earlier_today, {},
                                 {"-qq", "-o", "/dev/null", "-e",
                                  "inject=pwrite64:signal=SIGKILL:when=" +
                                      std::to_string(roll_writes[roll_writes.size() / 2])});
  EXPECT_NE(killed.signal, 0) << killed.output;
  EXPECT_TRUE(dir.Exists("RANKWELL.JNL")) << "the kill left no unfinished roll";
  return dir.Snapshot();
}

struct Shape {
  const char* name;
  bool killed_roll;  // the run finishes a roll that a run earlier today left halfway
};

void PrintTo(const Shape& shape, std::ostream* out) {
  *out << shape.name;
}

class SyscallFailure : public ::testing::TestWithParam<Shape> {};

TEST_P(SyscallFailure, EveryFileOperationOfAPlainRunFailsInTurnAndTheSameCommandAgainIsExact) {
  const std::string unavailable = StraceUnavailable();
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  const Bytes users = FixtureUsers();
  const DirectorySnapshot game =
      GetParam().killed_roll ? GameWithAKilledRoll(users) : NightsGame(users);
  ASSERT_FALSE(HasFailure());
  TempDir dir;
  TempDir logs;
  const std::string directory = ResolvedPath(dir.path());

  // One complete run, traced: what every failed run and the run after it must come to.
  SetUpGame(dir, game);
  const DirectorySnapshot before = dir.Snapshot();
  // Every failed run starts from `before`: what a complete run from there does is worked out once.
  const ReferenceRun predicted = PredictRun(before, {}, kTestNow);
  const RunResult clean =
      RunAt(dir.path(), kTestNow, {}, {"-y", "-qq", "-e", "signal=none", "-o", logs / "trace"});
  ASSERT_EQ(clean.exit_status, 0) << clean.output << clean.error_output;
  const DirectorySnapshot complete = dir.Snapshot();
  const auto clean_problems = CheckInvariants(
      predicted, before, complete, {clean.exit_status, 0, clean.output, false, kTestNow});
  ASSERT_TRUE(clean_problems.empty()) << Joined(clean_problems);
  ASSERT_TRUE(complete.at("Quizet.usr") == RolledUserFile(users));
  if (!GetParam().killed_roll) {
    ASSERT_TRUE(complete.at(kRollRecord) == RollRecordFile(42, kTestNow, {kYesterday}));
  }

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
      SetUpGame(own, game);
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
          CheckInvariants(predicted, before, after_failure,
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
  std::cout << GetParam().name << ": " << calls.size()
            << " calls on the game's files failed in turn;";
  for (const auto& [name, count] : by_call) std::cout << " " << name << " " << count;
  std::cout << "; exit statuses:";
  for (const auto& [status, count] : statuses) std::cout << " " << status << " x" << count;
  std::cout << "; each followed by the same command again\n";
  RecordProperty("calls_failed", std::to_string(calls.size()));
}

INSTANTIATE_TEST_SUITE_P(Runs, SyscallFailure,
                         ::testing::Values(Shape{"Nightly", false},
                                           Shape{"FinishingARollKilledEarlierToday", true}),
                         [](const ::testing::TestParamInfo<Shape>& param_info) {
                           return std::string(param_info.param.name);
                         });

// On the machine's own files the roll flushes each stretch and puts its mark on disk on a thread
// of its own, beside the next stretch's writes; the in-memory tests never take that path. A
// library preloaded into the tool makes every flush on a thread but the first fail: the run must
// stop with that error, never end as if all were well, and the same command again must finish
// the roll.
TEST(SyscallFailure, AFailedFlushOnTheRollsOwnThreadStopsTheRunAndTheSameCommandFinishesIt) {
  const Bytes users = UserFile(UsersPastAStretch());
  const DirectorySnapshot game = NightsGame(users);
  TempDir dir;
  SetUpGame(dir, game);
  const RunResult clean = RunAt(dir.path(), kTestNow, {});
  ASSERT_EQ(clean.exit_status, 0) << clean.output << clean.error_output;
  const DirectorySnapshot complete = dir.Snapshot();
  ASSERT_TRUE(complete.at("Quizet.usr") == RolledUserFile(users));

  SetUpGame(dir, game);
  const DirectorySnapshot before = dir.Snapshot();
  const char* const sanitizer_options = std::getenv("ASAN_OPTIONS");
  const std::string kept_options = sanitizer_options != nullptr ? sanitizer_options : "";
  ::setenv("LD_PRELOAD", RANKWELL_FAIL_THREAD_FLUSH, 1);
  // The sanitizers' runtime wants to come first among the libraries; here the preload does.
  ::setenv("ASAN_OPTIONS", (kept_options + ":verify_asan_link_order=0").c_str(), 1);
  const RunResult failed = RunAt(dir.path(), kTestNow, {});
  ::unsetenv("LD_PRELOAD");
  if (sanitizer_options != nullptr) {
    ::setenv("ASAN_OPTIONS", kept_options.c_str(), 1);
  } else {
    ::unsetenv("ASAN_OPTIONS");
  }
  EXPECT_EQ(failed.exit_status, 162)
      << "the roll's own thread made no flush, or its failure was lost: " << failed.output
      << failed.error_output;
  EXPECT_NE(failed.output.find("Runtime error 162 at 0008:0002.\n"), std::string::npos)
      << failed.output;
  const DirectorySnapshot after_failure = dir.Snapshot();
  const auto problems =
      CheckInvariants(before, after_failure, {},
                      {failed.exit_status, failed.signal, failed.output, false, kTestNow});
  EXPECT_TRUE(problems.empty()) << Joined(problems);
  EXPECT_EQ(after_failure.count("RANKWELL.JNL"), 1u) << "the failed roll left no journal";

  const RunResult again = RunAt(dir.path(), kLater, {});
  EXPECT_EQ(again.exit_status, 0) << again.output << again.error_output;
  const auto differences = DifferencesFromCompleteRun(complete, dir.Snapshot(), {kTestNow, kLater});
  EXPECT_TRUE(differences.empty()) << "the same command again left" << Joined(differences);
}

}  // namespace
}  // namespace rankwell::testing
