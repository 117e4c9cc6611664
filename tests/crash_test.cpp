// Crashes: the binary is killed (SIGKILL, nothing caught) at random moments of rolling runs on a
// user file of some tens of MB. After every kill the game's files must be whole, and the same
// command run again on the same day must leave exactly what one complete run leaves: every
// record rolled exactly once, today's list, the roll recorded, nothing left behind. Kills aimed
// at the roll, and at the finishing of an unfinished one, are followed by the same command too.
// The runs are of the test-only build whose clock the environment sets, so that the day they
// roll for never depends on the real date.
//
// The moments are drawn from a seeded generator, so a run can be repeated:
//   RANKWELL_CRASH_SEED=<n> RANKWELL_CRASH_KILLS=<count> build/tests/crash_test
//   RANKWELL_CRASH_ROLL_KILLS=<count> RANKWELL_CRASH_RECOVERY_KILLS=<count> build/tests/crash_test
//   RANKWELL_CRASH_LOST_JOURNAL_KILLS=<count> build/tests/crash_test
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_clock.h"
#include "support/game_dir.h"
#include "support/invariants.h"
#include "support/live_run.h"
#include "support/traced_run.h"

namespace rankwell::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr platform::LocalTime kYesterday{2026, 3, 13, 0, 5, 0};
// The same command again after a kill: the same day, a little later.
constexpr platform::LocalTime kLater{2026, 3, 14, 0, 20, 0};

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

// Every kill starts from the same game: the user file, the list and yesterday's roll recorded,
// nothing else (whatever a kill left is gone).
void StartAgain(const TempDir& dir, const DirectorySnapshot& start) {
  for (const auto& [name, bytes] : dir.Snapshot()) {
    if (start.count(name) == 0) ::unlink((dir / name).c_str());
  }
  for (const auto& [name, bytes] : start) {
    if (!dir.Exists(name) || dir.Read(name) != bytes) dir.Write(name, bytes);
  }
}

// The span that random kills are drawn over: the shortest of a few measurements, since one slow
// measurement would put most kills after the end of the run.
template <typename Measure>
Clock::duration ShortestOf(int times, Measure measure) {
  Clock::duration shortest = Clock::duration::max();
  for (int i = 0; i < times; ++i) shortest = std::min(shortest, measure());
  return shortest;
}

// A complete run of `arguments` today, checked by the invariants; gives how long it took.
Clock::duration CompleteRun(const TempDir& dir, const std::vector<std::string>& arguments) {
  const DirectorySnapshot before = dir.Snapshot();
  const auto start = Clock::now();
  const RunResult result = RunAt(dir.path(), kTestNow, arguments);
  const auto took = Clock::now() - start;
  EXPECT_EQ(result.exit_status, 0) << result.output << result.error_output;
  const auto problems =
      CheckInvariants(before, dir.Snapshot(), arguments,
                      {result.exit_status, result.signal, result.output, false, kTestNow});
  EXPECT_TRUE(problems.empty()) << Joined(problems);
  return took;
}

// The one instruction after any failure: the same command again. It completes and leaves what one
// complete run leaves (`complete`); the roll may be recorded by the killed run or by this one.
void ExpectTheSameCommandAgainSettlesIt(const TempDir& dir,
                                        const std::vector<std::string>& arguments,
                                        const DirectorySnapshot& complete) {
  const DirectorySnapshot before = dir.Snapshot();
  const RunResult again = RunAt(dir.path(), kLater, arguments);
  EXPECT_EQ(again.exit_status, 0) << again.output << again.error_output;
  const DirectorySnapshot after = dir.Snapshot();
  const auto problems = CheckInvariants(
      before, after, arguments, {again.exit_status, again.signal, again.output, false, kLater});
  EXPECT_TRUE(problems.empty()) << Joined(problems) << "\nconsole: " << again.output;
  const auto differences = DifferencesFromCompleteRun(complete, after, {kTestNow, kLater});
  EXPECT_TRUE(differences.empty())
      << "the same command again left" << Joined(differences) << "\nconsole: " << again.output;
}

// The roll of a plain run from `start` today: how long it takes from the list's last line to the
// run's end (the shortest of three), and what the run leaves.
Clock::duration TimeTheRoll(const TempDir& dir, const DirectorySnapshot& start,
                            DirectorySnapshot& complete) {
  return ShortestOf(3, [&] {
    StartAgain(dir, start);
    LiveRun run(dir.path(), {}, At(kTestNow));
    EXPECT_TRUE(run.WaitForOutput(kListWritten, std::chrono::seconds(60)));
    const auto begin = Clock::now();
    EXPECT_EQ(run.Wait().exit_status, 0);
    const auto took = Clock::now() - begin;
    complete = dir.Snapshot();
    return took;
  });
}

// Plain runs from one start, each killed at a moment drawn from a roll of `roll` and a tenth more
// after its list is in place.
class KillsInTheRoll {
 public:
  KillsInTheRoll(Clock::duration roll, unsigned long seed)
      : random_(seed),
        moment_(0, std::chrono::duration_cast<std::chrono::microseconds>(roll).count() * 11 / 10) {}

  // Starts a run from `start`, kills it and gives how it ended; `delay` tells when it was killed.
  RunResult Next(const TempDir& dir, const DirectorySnapshot& start,
                 std::chrono::microseconds& delay) {
    StartAgain(dir, start);
    LiveRun run(dir.path(), {}, At(kTestNow));
    EXPECT_TRUE(run.WaitForOutput(kListWritten, std::chrono::seconds(60)));
    delay = std::chrono::microseconds(moment_(random_));
    std::this_thread::sleep_for(delay);
    run.Signal(SIGKILL);
    return run.Wait();
  }

 private:
  std::mt19937_64 random_;
  std::uniform_int_distribution<std::int64_t> moment_;
};

// The operator's part after a kill or a power cut, as the README says: a data lock left behind is
// removed by hand. Tells whether there was one.
bool RemoveLeftLock(const TempDir& dir) {
  if (!dir.Exists("Main.Tmp")) return false;
  EXPECT_EQ(::unlink((dir / "Main.Tmp").c_str()), 0);
  return true;
}

TEST(Crash, KillAtRandomMomentsThenTheSameCommandAgainLeavesWhatOneRunLeaves) {
  const unsigned long seed = EnvNumber("RANKWELL_CRASH_SEED", 5);
  const unsigned long kills = EnvNumber("RANKWELL_CRASH_KILLS", 36);
  TempDir dir;
  SetUpGame(dir);
  dir.Write("RANKWELL.DAY", RollRecordFile(41, kYesterday));
  const DirectorySnapshot start = dir.Snapshot();
  // Every killed run starts from `start`: what a complete run from there does is worked out once.
  const ReferenceRun predicted = PredictRun(start, {}, kTestNow);
  DirectorySnapshot complete;
  const auto whole_run = ShortestOf(3, [&] {
    StartAgain(dir, start);
    const auto took = CompleteRun(dir, {});
    complete = dir.Snapshot();
    return took;
  });
  ASSERT_FALSE(::testing::Test::HasFailure());

  // Uniform over the whole run and a little past it, so that the end is covered too.
  std::mt19937_64 random(seed);
  std::uniform_int_distribution<std::int64_t> moment(
      0, std::chrono::duration_cast<std::chrono::microseconds>(whole_run).count() * 11 / 10);
  std::map<std::string, int> phases;
  int locks_left = 0;
  int working_files_left = 0;
  for (unsigned long i = 0; i < kills; ++i) {
    StartAgain(dir, start);
    const std::chrono::microseconds delay(moment(random));
    SCOPED_TRACE("kill " + std::to_string(i) + " after " + std::to_string(delay.count()) + " us");
    RunningTool tool(dir.path(), {}, At(kTestNow));
    std::this_thread::sleep_for(delay);
    tool.Signal(SIGKILL);
    const RunResult result = tool.Wait();
    ++phases[PhaseOf(result)];
    const auto problems =
        CheckInvariants(predicted, start, dir.Snapshot(),
                        {result.exit_status, result.signal, result.output, true, kTestNow});
    EXPECT_TRUE(problems.empty()) << Joined(problems) << "\nconsole: " << result.output;
    if (RemoveLeftLock(dir)) ++locks_left;
    if (dir.Exists("RANKWELL.TMP")) ++working_files_left;
    ExpectTheSameCommandAgainSettlesIt(dir, {}, complete);
  }
  std::cout << kills << " kills (seed " << seed << "), run of "
            << std::chrono::duration_cast<std::chrono::milliseconds>(whole_run).count()
            << " ms; fell in:";
  for (const auto& [phase, count] : phases) std::cout << " " << phase << " " << count << ";";
  std::cout << " locks left " << locks_left << ", working files left " << working_files_left
            << "; each followed by the same command again\n";
  RecordProperty("kills", std::to_string(kills));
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

// Kills aimed at the roll, from the list's "Done!" to the end of the run; after each, the same
// command again leaves every record rolled exactly once against the file before the killed run,
// today's list, the roll recorded and no journal.
TEST(Crash, KillsDuringTheRollThenTheSameCommandAgainRollsEveryRecordOnce) {
  const unsigned long kills = EnvNumber("RANKWELL_CRASH_ROLL_KILLS", 30);
  const unsigned long seed = EnvNumber("RANKWELL_CRASH_SEED", 5);
  TempDir dir;
  SetUpGame(dir);
  dir.Write("RANKWELL.DAY", RollRecordFile(41, kYesterday));
  const DirectorySnapshot start = dir.Snapshot();
  const ReferenceRun predicted = PredictRun(start, {}, kTestNow);
  const Bytes users = dir.Read("Quizet.usr");
  const Bytes rolled = RolledUserFile(users);
  DirectorySnapshot complete;

  const Clock::duration roll = TimeTheRoll(dir, start, complete);
  ASSERT_FALSE(::testing::Test::HasFailure());
  ASSERT_TRUE(complete.at("Quizet.usr") == rolled);
  KillsInTheRoll killer(roll, seed);
  std::map<std::string, int> outcomes;
  int cut_records = 0;
  for (unsigned long i = 0; i < kills; ++i) {
    std::chrono::microseconds delay{};
    const RunResult result = killer.Next(dir, start, delay);
    SCOPED_TRACE("kill " + std::to_string(i) + " " + std::to_string(delay.count()) +
                 " us after the list");
    const DirectorySnapshot after = dir.Snapshot();
    const auto problems =
        CheckInvariants(predicted, start, after,
                        {result.exit_status, result.signal, result.output, true, kTestNow});
    EXPECT_TRUE(problems.empty()) << Joined(problems);
    const Bytes& left = after.at("Quizet.usr");
    cut_records += static_cast<int>(CutRecords(users, left));
    if (result.signal == 0) {
      ++outcomes["run ended first"];
    } else if (!dir.Exists("RANKWELL.JNL")) {
      ++outcomes[left == rolled ? "roll done, journal gone" : "no journal"];
    } else if (ReferenceRecovery(dir.Read("RANKWELL.JNL"), left, std::nullopt).outcome ==
               ReferenceRecoveryResult::kDamaged) {
      ++outcomes["journal not yet committed"];
    } else {
      ++outcomes[left == users ? "journal committed, nothing rolled"
                               : (left == rolled ? "all rolled, journal left" : "roll halfway")];
    }
    ExpectTheSameCommandAgainSettlesIt(dir, {}, complete);
  }
  std::cout << kills << " kills aimed at a roll of "
            << std::chrono::duration_cast<std::chrono::milliseconds>(roll).count() << " ms (seed "
            << seed << "):";
  for (const auto& [outcome, count] : outcomes) std::cout << " " << outcome << " " << count << ";";
  std::cout << " records cut inside a write " << cut_records
            << "; each followed by the same command again\n";
}

// Kills aimed at the roll, then the journal removed (an operator who takes it for a leftover),
// then the same command again: it never rolls a record twice. Where no window had moved yet, or
// the roll was recorded, it leaves what one complete run leaves; otherwise it stops with
// 100 at 0010:0007 and changes nothing, and with the user file from before the roll put back, as
// its words say, the same command leaves what one complete run leaves.
TEST(Crash, KillsDuringTheRollThenTheJournalRemovedNeverRollARecordTwice) {
  const unsigned long kills = EnvNumber("RANKWELL_CRASH_LOST_JOURNAL_KILLS", 12);
  const unsigned long seed = EnvNumber("RANKWELL_CRASH_SEED", 5);
  TempDir dir;
  SetUpGame(dir);
  dir.Write("RANKWELL.DAY", RollRecordFile(41, kYesterday));
  const DirectorySnapshot start = dir.Snapshot();
  const Bytes users = dir.Read("Quizet.usr");
  DirectorySnapshot complete;
  const Clock::duration roll = TimeTheRoll(dir, start, complete);
  ASSERT_FALSE(::testing::Test::HasFailure());
  KillsInTheRoll killer(roll, seed);
  std::map<std::string, int> outcomes;
  for (unsigned long i = 0; i < kills; ++i) {
    std::chrono::microseconds delay{};
    killer.Next(dir, start, delay);
    SCOPED_TRACE("kill " + std::to_string(i) + " " + std::to_string(delay.count()) +
                 " us after the list");
    const bool had_journal = dir.Exists("RANKWELL.JNL");
    if (had_journal) ::unlink((dir / "RANKWELL.JNL").c_str());
    const DirectorySnapshot lost = dir.Snapshot();
    const RunResult again = RunAt(dir.path(), kLater, {});
    if (again.exit_status == 100) {
      ++outcomes["stopped, nothing changed"];
      EXPECT_TRUE(had_journal);
      EXPECT_NE(again.output.find("Runtime error 100 at 0010:0007.\n"), std::string::npos)
          << again.output;
      EXPECT_TRUE(dir.Snapshot() == lost) << "the stopped run changed something";
      dir.Write("Quizet.usr", users);
      ExpectTheSameCommandAgainSettlesIt(dir, {}, complete);
      continue;
    }
    ++outcomes[had_journal ? "journal removed, went on" : "no journal left"];
    EXPECT_EQ(again.exit_status, 0) << again.output << again.error_output;
    const auto differences =
        DifferencesFromCompleteRun(complete, dir.Snapshot(), {kTestNow, kLater});
    EXPECT_TRUE(differences.empty())
        << "the same command again left" << Joined(differences) << "\nconsole: " << again.output;
  }
  std::cout << kills << " kills aimed at a roll of "
            << std::chrono::duration_cast<std::chrono::milliseconds>(roll).count()
            << " ms, each followed by the journal's removal and the same command (seed " << seed
            << "):";
  for (const auto& [outcome, count] : outcomes) std::cout << " " << outcome << " " << count << ";";
  std::cout << "\n";
}

// Kills aimed at the roll at 00:05, the game's players in the morning (the test adds their plays
// to some records), the same command at 08:00: once the roll has begun, every record is rolled
// exactly once and every played one keeps its plays in its new current day; a kill before that
// leaves the plays to the day that ends, and they roll with it.
TEST(Crash, KillsDuringTheRollThenTheGamesPlaysThenTheSameCommandKeepsThePlays) {
  const unsigned long kills = EnvNumber("RANKWELL_CRASH_PLAYS_KILLS", 12);
  const unsigned long seed = EnvNumber("RANKWELL_CRASH_SEED", 5);
  constexpr platform::LocalTime kMorning{2026, 3, 14, 8, 0, 0};
  TempDir dir;
  SetUpGame(dir);
  dir.Write("RANKWELL.DAY", RollRecordFile(41, kYesterday));
  const DirectorySnapshot start = dir.Snapshot();
  const Bytes users = dir.Read("Quizet.usr");
  const std::vector<Plays> plays = PlaysOnSomeRecords(users, 11);
  ASSERT_GT(plays.size(), 4000u);
  // What one complete run leaves, the plays then added; and one complete run over the plays.
  DirectorySnapshot rolled_then_played;
  const Clock::duration roll = TimeTheRoll(dir, start, rolled_then_played);
  ASSERT_FALSE(::testing::Test::HasFailure());
  rolled_then_played.at("Quizet.usr") = WithPlays(RolledUserFile(users), plays);
  StartAgain(dir, start);
  dir.Write("Quizet.usr", WithPlays(users, plays));
  CompleteRun(dir, {});
  const DirectorySnapshot played_then_rolled = dir.Snapshot();
  ASSERT_FALSE(::testing::Test::HasFailure());

  KillsInTheRoll killer(roll, seed);
  std::map<std::string, int> outcomes;
  for (unsigned long i = 0; i < kills; ++i) {
    std::chrono::microseconds delay{};
    killer.Next(dir, start, delay);
    SCOPED_TRACE("kill " + std::to_string(i) + " " + std::to_string(delay.count()) +
                 " us after the list");
    RemoveLeftLock(dir);
    const DirectorySnapshot after_kill = dir.Snapshot();
    const bool began = RollBegan(after_kill, 42);
    const Bytes& left = after_kill.at("Quizet.usr");
    ++outcomes[!began ? "roll not begun"
                      : (left == users
                             ? "nothing rolled"
                             : (left == RolledUserFile(users) ? "all rolled" : "roll halfway"))];
    dir.Write("Quizet.usr", WithPlays(left, plays));
    const DirectorySnapshot before = dir.Snapshot();
    const RunResult again = RunAt(dir.path(), kMorning, {});
    EXPECT_EQ(again.exit_status, 0) << again.output << again.error_output;
    EXPECT_EQ(again.output.find("left as found"), std::string::npos) << again.output;
    const DirectorySnapshot after = dir.Snapshot();
    const auto problems = CheckInvariants(
        before, after, {}, {again.exit_status, again.signal, again.output, false, kMorning});
    EXPECT_TRUE(problems.empty()) << Joined(problems) << "\nconsole: " << again.output;
    const auto differences = DifferencesFromCompleteRun(
        began ? rolled_then_played : played_then_rolled, after, {kTestNow, kMorning});
    EXPECT_TRUE(differences.empty()) << (began ? "rolled, then played:" : "played, then rolled:")
                                     << Joined(differences) << "\nconsole: " << again.output;
  }
  std::cout << kills << " kills aimed at the roll, then the game's plays on " << plays.size()
            << " records (seed " << seed << "):";
  for (const auto& [outcome, count] : outcomes) std::cout << " " << outcome << " " << count << ";";
  std::cout << " each followed by the same command in the morning\n";
}

// Kills aimed at the finishing of an unfinished roll (the user file half rolled, its journal
// committed) by `rankwell AGAIN`; after each, the same command again leaves what one complete
// run leaves: every record rolled exactly once and the list built again.
TEST(Crash, KillsWhileFinishingAnUnfinishedRollThenTheSameCommandAgainRollsEveryRecordOnce) {
  const unsigned long kills = EnvNumber("RANKWELL_CRASH_RECOVERY_KILLS", 20);
  const unsigned long seed = EnvNumber("RANKWELL_CRASH_SEED", 5);
  const std::vector<std::string> again = {"AGAIN"};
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
    for (const char* const left : {"RANKWELL.DAY", "RANKWELL.WIT", "RANKWELL.TMP", "Main.Tmp"}) {
      ::unlink((dir / left).c_str());
    }
    dir.Write("Quizet.usr", half);
    dir.Write("RANKWELL.JNL", ReferenceJournal(records.size(), JournalEntriesOf(users, records)));
  };
  const char* const kFinishing = "Finishing the last roll-over..";
  Clock::duration recovery{};
  DirectorySnapshot complete;
  {
    set_up_unfinished();
    LiveRun run(dir.path(), again, At(kTestNow));
    ASSERT_TRUE(run.WaitForOutput(kFinishing, std::chrono::seconds(60)));
    const auto start = Clock::now();
    ASSERT_TRUE(run.WaitForOutput("Loading Main Data..", std::chrono::seconds(60)));
    recovery = Clock::now() - start;
    ASSERT_EQ(run.Wait().exit_status, 0);
    complete = dir.Snapshot();
    ASSERT_TRUE(complete.at("Quizet.usr") == rolled);
  }
  std::mt19937_64 random(seed);
  std::uniform_int_distribution<std::int64_t> moment(
      0, std::chrono::duration_cast<std::chrono::microseconds>(recovery).count() * 12 / 10);
  int stopped_inside = 0;
  // The directory before a killed run is the same from the second on (the first still has the
  // list of the set-up): each is predicted only when it differs from the last one predicted.
  DirectorySnapshot predicted_before;
  ReferenceRun predicted;
  for (unsigned long i = 0; i < kills; ++i) {
    set_up_unfinished();
    const DirectorySnapshot before = dir.Snapshot();
    if (i == 0 || before != predicted_before) {
      predicted = PredictRun(before, again, kTestNow);
      predicted_before = before;
    }
    LiveRun run(dir.path(), again, At(kTestNow));
    ASSERT_TRUE(run.WaitForOutput(kFinishing, std::chrono::seconds(60)));
    const std::chrono::microseconds delay(moment(random));
    std::this_thread::sleep_for(delay);
    run.Signal(SIGKILL);
    const RunResult result = run.Wait();
    SCOPED_TRACE("kill " + std::to_string(i) + " " + std::to_string(delay.count()) +
                 " us into the recovery");
    if (dir.Exists("RANKWELL.JNL")) ++stopped_inside;
    const auto problems =
        CheckInvariants(predicted, before, dir.Snapshot(),
                        {result.exit_status, result.signal, result.output, true, kTestNow});
    EXPECT_TRUE(problems.empty()) << Joined(problems);
    RemoveLeftLock(dir);
    ExpectTheSameCommandAgainSettlesIt(dir, again, complete);
  }
  std::cout << kills << " kills aimed at a recovery of "
            << std::chrono::duration_cast<std::chrono::milliseconds>(recovery).count() << " ms, "
            << stopped_inside
            << " stopped it before the journal went; each followed by the same command again\n";
}

}  // namespace
}  // namespace rankwell::testing
