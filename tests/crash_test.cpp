// Crashes: the binary is killed (SIGKILL, nothing caught) at random moments of rolling runs on a
// user file of some tens of MB. After every kill the game's files must be whole, and the next
// complete run must succeed and clean up. Kills aimed at the roll, and at the finishing of an
// unfinished one, are each followed by the run the README names next, which must leave every
// record rolled exactly once.
//
// The moments are drawn from a seeded generator, so a run can be repeated:
//   RANKWELL_CRASH_SEED=<n> RANKWELL_CRASH_KILLS=<count> build/tests/crash_test
//   RANKWELL_CRASH_ROLL_KILLS=<count> RANKWELL_CRASH_RECOVERY_KILLS=<count> build/tests/crash_test
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/game_dir.h"
#include "support/invariants.h"
#include "support/live_run.h"

namespace rankwell::testing {
namespace {

using Clock = std::chrono::steady_clock;

unsigned long EnvNumber(const char* name, unsigned long fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoul(text, nullptr, 10) : fallback;
}

// 52,000 users (25 MB); every fifth qualifies, more than the list holds. Every day of every user
// differs from its neighbours, so a record rolled halfway cannot pass for a whole one.
Bytes LargeUserFile() {
  std::vector<UserSpec> users;
  users.reserve(52000);
  for (std::uint32_t k = 0; k < 52000; ++k) {
    UserSpec user;
    user.name = "u" + std::to_string(k);
    for (std::size_t d = 0; d < 7; ++d) {
      user.asked[d] = static_cast<std::uint16_t>(10 + (k + d) % 13);
      user.answered[d] =
          static_cast<std::uint16_t>(k % 5 == 0 ? 5 + (std::size_t{k} * 7 + d) % 6 : d % 2);
    }
    users.push_back(user);
  }
  return UserFile(users);
}

// Where in the run the kill fell, as far as the console shows it.
std::string PhaseOf(const RunResult& result) {
  if (result.signal == 0) return "after the end";
  const std::string& out = result.output;
  if (out.find(kListWritten) != std::string::npos) return "roll";
  if (out.find("Writing data to file..") != std::string::npos) return "writing the list";
  if (out.find("Sorting data..") != std::string::npos) return "ranking";
  if (out.find("Loading Main Data..") != std::string::npos) return "scan";
  if (!out.empty()) return "settings, banner and categories";
  return "start-up";
}

void SetUpGame(const TempDir& dir) {
  dir.Write("Quizet.Cfg", SettingsRecord(50));
  dir.Write("Quizet.usr", LargeUserFile());
  dir.Write("WEEKLY.DAT", WeeklyEntryRecord("Last week", 1, 1));
}

// The span that random kills are drawn over: the shortest of a few measurements, since one slow
// measurement would put most kills after the end of the run.
template <typename Measure>
Clock::duration ShortestOf(int times, Measure measure) {
  Clock::duration shortest = Clock::duration::max();
  for (int i = 0; i < times; ++i) shortest = std::min(shortest, measure());
  return shortest;
}

// A complete run with its invariants; gives how long it took.
Clock::duration CompleteRun(const TempDir& dir) {
  const DirectorySnapshot before = dir.Snapshot();
  const auto start = Clock::now();
  const RunResult result = RunRankwell(dir.path(), {});
  const auto took = Clock::now() - start;
  EXPECT_EQ(result.exit_status, 0) << result.output;
  const auto problems = CheckInvariants(before, dir.Snapshot(), {},
                                        {result.exit_status, result.signal, result.output, false});
  EXPECT_TRUE(problems.empty()) << Joined(problems);
  EXPECT_FALSE(dir.Exists("Main.Tmp"));
  EXPECT_FALSE(dir.Exists("RANKWELL.TMP"));
  return took;
}

TEST(Crash, KillAtRandomMomentsLosesNothingAndTheNextRunCompletes) {
  const unsigned long seed = EnvNumber("RANKWELL_CRASH_SEED", 5);
  const unsigned long kills = EnvNumber("RANKWELL_CRASH_KILLS", 36);
  TempDir dir;
  SetUpGame(dir);
  // Seven rolls would leave every window empty and every later run trivial, so each kill starts
  // from the same user file.
  const Bytes users = dir.Read("Quizet.usr");
  const auto whole_run = ShortestOf(3, [&] {
    dir.Write("Quizet.usr", users);
    std::filesystem::remove(dir / "RANKWELL.DAY");  // no roll of today recorded yet
    return CompleteRun(dir);
  });

  // Uniform over the whole run and a little past it, so that the end is covered too.
  std::mt19937_64 random(seed);
  std::uniform_int_distribution<std::int64_t> moment(
      0, std::chrono::duration_cast<std::chrono::microseconds>(whole_run).count() * 11 / 10);
  std::map<std::string, int> phases;
  int locks_left = 0;
  int working_files_left = 0;
  for (unsigned long i = 0; i < kills; ++i) {
    dir.Write("Quizet.usr", users);
    std::filesystem::remove(dir / "RANKWELL.DAY");  // no roll of today recorded yet
    const DirectorySnapshot before = dir.Snapshot();
    const std::chrono::microseconds delay(moment(random));
    SCOPED_TRACE("kill " + std::to_string(i) + " after " + std::to_string(delay.count()) + " us");
    RunningTool tool(dir.path(), {});
    std::this_thread::sleep_for(delay);
    tool.Signal(SIGKILL);
    const RunResult result = tool.Wait();
    ++phases[PhaseOf(result)];
    const auto problems = CheckInvariants(before, dir.Snapshot(), {},
                                          {result.exit_status, result.signal, result.output, true});
    EXPECT_TRUE(problems.empty()) << Joined(problems) << "\nconsole: " << result.output;

    // The operator's part after a crash: a left lock is removed by hand.
    if (dir.Exists("Main.Tmp")) {
      ++locks_left;
      ASSERT_EQ(::unlink((dir / "Main.Tmp").c_str()), 0);
    }
    if (dir.Exists("RANKWELL.TMP")) ++working_files_left;
    CompleteRun(dir);
  }
  std::cout << kills << " kills (seed " << seed << "), run of "
            << std::chrono::duration_cast<std::chrono::milliseconds>(whole_run).count()
            << " ms; fell in:";
  for (const auto& [phase, count] : phases) std::cout << " " << phase << " " << count << ";";
  std::cout << " locks left " << locks_left << ", working files left " << working_files_left
            << "; every following run completed\n";
  RecordProperty("kills", std::to_string(kills));
}

// What the operator runs after a run that was killed, as the README says after any failure: the
// same command again.
std::vector<std::string> NextRunAfterAKill(const RunResult& killed, const TempDir& dir) {
  (void)killed;
  (void)dir;
  return {};
}

// Whole records of `now` that are neither `before` nor its roll: a write the kill cut short.
std::size_t CutRecords(const Bytes& before, const Bytes& now) {
  std::size_t cut = 0;
  for (std::size_t k = 0; k * 485 < before.size(); ++k) {
    const auto at = static_cast<std::ptrdiff_t>(k * 485);
    const Bytes record(now.begin() + at, now.begin() + at + 485);
    if (record != Bytes(before.begin() + at, before.begin() + at + 485) &&
        record != RolledUserRecord(before.data() + k * 485)) {
      ++cut;
    }
  }
  return cut;
}

// Kills aimed at the roll, from the list's "Done!" to the end of the run; after each, the run the
// README names next leaves every record rolled exactly once against the file before the killed
// run, and no journal.
TEST(Crash, KillsDuringTheRollThenTheNextRunRollsEveryRecordOnce) {
  const unsigned long kills = EnvNumber("RANKWELL_CRASH_ROLL_KILLS", 30);
  const unsigned long seed = EnvNumber("RANKWELL_CRASH_SEED", 5);
  TempDir dir;
  SetUpGame(dir);
  const Bytes users = dir.Read("Quizet.usr");
  const Bytes rolled = RolledUserFile(users);

  const Clock::duration roll = ShortestOf(3, [&] {
    dir.Write("Quizet.usr", users);
    std::filesystem::remove(dir / "RANKWELL.DAY");  // no roll of today recorded yet
    LiveRun run(dir.path(), {});
    EXPECT_TRUE(run.WaitForOutput(kListWritten, std::chrono::seconds(60)));
    const auto start = Clock::now();
    EXPECT_EQ(run.Wait().exit_status, 0);
    return Clock::now() - start;
  });
  ASSERT_FALSE(::testing::Test::HasFailure());
  std::mt19937_64 random(seed);
  std::uniform_int_distribution<std::int64_t> moment(
      0, std::chrono::duration_cast<std::chrono::microseconds>(roll).count() * 11 / 10);
  std::map<std::string, int> outcomes;
  int cut_records = 0;
  for (unsigned long i = 0; i < kills; ++i) {
    dir.Write("Quizet.usr", users);
    std::filesystem::remove(dir / "RANKWELL.DAY");  // no roll of today recorded yet
    const DirectorySnapshot before = dir.Snapshot();
    LiveRun run(dir.path(), {});
    ASSERT_TRUE(run.WaitForOutput(kListWritten, std::chrono::seconds(60)));
    const std::chrono::microseconds delay(moment(random));
    std::this_thread::sleep_for(delay);
    run.Signal(SIGKILL);
    const RunResult result = run.Wait();
    SCOPED_TRACE("kill " + std::to_string(i) + " " + std::to_string(delay.count()) +
                 " us after the list");
    const DirectorySnapshot after = dir.Snapshot();
    const auto problems = CheckInvariants(before, after, {},
                                          {result.exit_status, result.signal, result.output, true});
    EXPECT_TRUE(problems.empty()) << Joined(problems);
    const Bytes& left = after.at("Quizet.usr");
    cut_records += static_cast<int>(CutRecords(users, left));
    if (result.signal == 0) {
      ++outcomes["run ended first"];
    } else if (!dir.Exists("RANKWELL.JNL")) {
      ++outcomes[left == rolled ? "roll done, journal gone" : "no journal"];
    } else if (ReferenceRecovery(dir.Read("RANKWELL.JNL"), left).outcome ==
               ReferenceRecoveryResult::kDamaged) {
      ++outcomes["journal not yet committed"];
    } else {
      ++outcomes[left == users ? "journal committed, nothing rolled"
                               : (left == rolled ? "all rolled, journal left" : "roll halfway")];
    }

    const std::vector<std::string> next = NextRunAfterAKill(result, dir);
    const RunResult finish = RunRankwell(dir.path(), next);
    EXPECT_EQ(finish.exit_status, 0) << finish.output;
    EXPECT_TRUE(dir.Read("Quizet.usr") == rolled)
        << "not every record rolled exactly once after the next run ("
        << "rankwell)";
    EXPECT_FALSE(dir.Exists("RANKWELL.JNL"));
  }
  std::cout << kills << " kills aimed at a roll of "
            << std::chrono::duration_cast<std::chrono::milliseconds>(roll).count() << " ms (seed "
            << seed << "):";
  for (const auto& [outcome, count] : outcomes) std::cout << " " << outcome << " " << count << ";";
  std::cout << " records cut inside a write " << cut_records
            << "; after each, the next run rolled every record once\n";
}

// Kills aimed at the finishing of an unfinished roll (the user file half rolled, its journal
// committed); after each, `rankwell AGAIN` leaves every record rolled exactly once.
TEST(Crash, KillsWhileFinishingAnUnfinishedRollThenAgainRollsEveryRecordOnce) {
  const unsigned long kills = EnvNumber("RANKWELL_CRASH_RECOVERY_KILLS", 20);
  const unsigned long seed = EnvNumber("RANKWELL_CRASH_SEED", 5);
  TempDir dir;
  SetUpGame(dir);
  const Bytes users = dir.Read("Quizet.usr");
  const Bytes rolled = RolledUserFile(users);
  std::vector<std::uint64_t> records(users.size() / 485);
  for (std::uint64_t k = 0; k < records.size(); ++k) records[k] = k;  // every window has a day
  Bytes half = users;
  std::copy_n(rolled.begin(), half.size() / 2 / 485 * 485, half.begin());
  // A record cut by a write, too.
  std::copy_n(rolled.begin() + 30000 * 485, 290, half.begin() + 30000 * 485);

  // Writes the unfinished roll (of yesterday) in place, with no roll recorded.
  auto set_up_unfinished = [&]() {
    dir.Write("Quizet.usr", half);
    std::filesystem::remove(dir / "RANKWELL.DAY");
    dir.Write("RANKWELL.JNL", ReferenceJournal(records.size(), JournalEntriesOf(users, records)));
  };
  const char* const kFinishing = "Finishing the last roll-over..";
  Clock::duration recovery{};
  {
    set_up_unfinished();
    LiveRun run(dir.path(), {"AGAIN"});
    ASSERT_TRUE(run.WaitForOutput(kFinishing, std::chrono::seconds(60)));
    const auto start = Clock::now();
    ASSERT_TRUE(run.WaitForOutput("Loading Main Data..", std::chrono::seconds(60)));
    recovery = Clock::now() - start;
    ASSERT_EQ(run.Wait().exit_status, 0);
    ASSERT_TRUE(dir.Read("Quizet.usr") == rolled);
  }
  std::mt19937_64 random(seed);
  std::uniform_int_distribution<std::int64_t> moment(
      0, std::chrono::duration_cast<std::chrono::microseconds>(recovery).count() * 12 / 10);
  int stopped_inside = 0;
  for (unsigned long i = 0; i < kills; ++i) {
    set_up_unfinished();
    const DirectorySnapshot before = dir.Snapshot();
    LiveRun run(dir.path(), {"AGAIN"});
    ASSERT_TRUE(run.WaitForOutput(kFinishing, std::chrono::seconds(60)));
    const std::chrono::microseconds delay(moment(random));
    std::this_thread::sleep_for(delay);
    run.Signal(SIGKILL);
    const RunResult result = run.Wait();
    SCOPED_TRACE("kill " + std::to_string(i) + " " + std::to_string(delay.count()) +
                 " us into the recovery");
    if (dir.Exists("RANKWELL.JNL")) ++stopped_inside;
    const auto problems = CheckInvariants(before, dir.Snapshot(), {"AGAIN"},
                                          {result.exit_status, result.signal, result.output, true});
    EXPECT_TRUE(problems.empty()) << Joined(problems);
    const RunResult finish = RunRankwell(dir.path(), {"AGAIN"});
    EXPECT_EQ(finish.exit_status, 0) << finish.output;
    EXPECT_TRUE(dir.Read("Quizet.usr") == rolled) << "not every record rolled exactly once";
    EXPECT_FALSE(dir.Exists("RANKWELL.JNL"));
  }
  std::cout << kills << " kills aimed at a recovery of "
            << std::chrono::duration_cast<std::chrono::milliseconds>(recovery).count() << " ms, "
            << stopped_inside
            << " stopped it before the journal went; after each, AGAIN rolled every record once\n";
}

}  // namespace
}  // namespace rankwell::testing
