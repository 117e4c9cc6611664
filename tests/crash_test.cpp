// Crashes: the binary is killed (SIGKILL, nothing caught) at random moments of rolling runs on a
// user file of some tens of MB. After every kill the game's files must be whole, and the next
// complete run must succeed and clean up.
//
// The moments are drawn from a seeded generator, so a run can be repeated:
//   RANKWELL_CRASH_SEED=<n> RANKWELL_CRASH_KILLS=<count> build/tests/crash_test
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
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

// TempDir::Snapshot's view of the directory, read in large pieces: the user file is read three
// times a kill, and a byte-wise stream makes that the bulk of the test under a sanitizer.
DirectorySnapshot Snapshot(const TempDir& dir) {
  DirectorySnapshot snapshot;
  DIR* directory = ::opendir(dir.path().c_str());
  if (directory == nullptr) throw std::runtime_error("cannot list " + dir.path());
  while (const dirent* entry = ::readdir(directory)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = dir / name;
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) continue;
    Bytes& bytes = snapshot[name];
    if (S_ISLNK(status.st_mode)) {
      char target[4096];
      const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
      const std::string text =
          "->" + std::string(target, length > 0 ? static_cast<std::size_t>(length) : 0);
      bytes.assign(text.begin(), text.end());
    } else if (!S_ISREG(status.st_mode)) {
      bytes = {'<', 'd', 'i', 'r', '>'};
    } else {
      const int fd = ::open(path.c_str(), O_RDONLY);
      if (fd < 0) throw std::runtime_error("cannot read " + path);
      bytes.resize(static_cast<std::size_t>(status.st_size));
      std::size_t filled = 0;
      while (filled < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (got <= 0) break;
        filled += static_cast<std::size_t>(got);
      }
      bytes.resize(filled);
      ::close(fd);
    }
  }
  ::closedir(directory);
  return snapshot;
}

std::string Joined(const std::vector<std::string>& problems) {
  std::string text;
  for (const std::string& problem : problems) text += "\n  " + problem;
  return text;
}

// Where in the run the kill fell, as far as the console shows it.
std::string PhaseOf(const RunResult& result) {
  if (result.signal == 0) return "after the end";
  const std::string& out = result.output;
  if (out.find("Writing data to file..Done!") != std::string::npos) return "roll";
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

// A complete run with its invariants; gives how long it took.
Clock::duration CompleteRun(const TempDir& dir) {
  const DirectorySnapshot before = Snapshot(dir);
  const auto start = Clock::now();
  const RunResult result = RunRankwell(dir.path(), {});
  const auto took = Clock::now() - start;
  EXPECT_EQ(result.exit_status, 0) << result.output;
  const auto problems = CheckInvariants(before, Snapshot(dir), {},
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
  const auto whole_run = CompleteRun(dir);

  // Uniform over the whole run and a little past it, so that the end is covered too.
  std::mt19937_64 random(seed);
  std::uniform_int_distribution<std::int64_t> moment(
      0, std::chrono::duration_cast<std::chrono::microseconds>(whole_run).count() * 11 / 10);
  std::map<std::string, int> phases;
  int locks_left = 0;
  int working_files_left = 0;
  for (unsigned long i = 0; i < kills; ++i) {
    const DirectorySnapshot before = Snapshot(dir);
    const std::chrono::microseconds delay(moment(random));
    SCOPED_TRACE("kill " + std::to_string(i) + " after " + std::to_string(delay.count()) + " us");
    RunningTool tool(dir.path(), {});
    std::this_thread::sleep_for(delay);
    tool.Signal(SIGKILL);
    const RunResult result = tool.Wait();
    ++phases[PhaseOf(result)];
    const auto problems = CheckInvariants(before, Snapshot(dir), {},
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

// An investigation rather than a check for every CI run: kills aimed at the roll only, many of
// them, counting the records a kill tears. Runs when RANKWELL_CRASH_ROLL_KILLS is set.
TEST(Crash, KillsDuringTheRoll) {
  const unsigned long kills = EnvNumber("RANKWELL_CRASH_ROLL_KILLS", 0);
  if (kills == 0)
    GTEST_SKIP() << "set RANKWELL_CRASH_ROLL_KILLS to aim that many kills at the roll";
  const unsigned long seed = EnvNumber("RANKWELL_CRASH_SEED", 5);
  TempDir dir;
  SetUpGame(dir);

  // How long the roll takes: from the list's "Done!" to the end of the run.
  const char* const kListDone = "Writing data to file..Done!\n";
  Clock::duration roll{};
  {
    LiveRun run(dir.path(), {});
    ASSERT_TRUE(run.WaitForOutput(kListDone, std::chrono::seconds(60)));
    const auto start = Clock::now();
    ASSERT_EQ(run.Wait().exit_status, 0);
    roll = Clock::now() - start;
  }
  std::mt19937_64 random(seed);
  std::uniform_int_distribution<std::int64_t> moment(
      0, std::chrono::duration_cast<std::chrono::microseconds>(roll).count());
  int runs_with_torn_records = 0;
  int in_roll = 0;
  int cut_writes = 0;
  for (unsigned long i = 0; i < kills; ++i) {
    const DirectorySnapshot before = Snapshot(dir);
    LiveRun run(dir.path(), {});
    ASSERT_TRUE(run.WaitForOutput(kListDone, std::chrono::seconds(60)));
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    run.Signal(SIGKILL);
    const RunResult result = run.Wait();
    if (result.signal != 0) ++in_roll;
    const DirectorySnapshot after = Snapshot(dir);
    {
      // Where the roll stopped: a stop inside one block's write is a write the kill cut short.
      const Bytes& old_users = before.at("Quizet.usr");
      const Bytes& new_users = after.at("Quizet.usr");
      std::size_t rolled = 0;
      while (rolled * 485 < old_users.size() &&
             RolledUserRecord(old_users.data() + rolled * 485) ==
                 Bytes(new_users.begin() + static_cast<std::ptrdiff_t>(rolled * 485),
                       new_users.begin() + static_cast<std::ptrdiff_t>(rolled * 485 + 485))) {
        ++rolled;
      }
      if (rolled * 485 < old_users.size() && rolled % 2162 != 0) {
        ++cut_writes;
        std::size_t first_old = rolled * 485;
        const Bytes rolled_record = RolledUserRecord(old_users.data() + rolled * 485);
        for (std::size_t b = 0; b < 485; ++b) {
          if (new_users[rolled * 485 + b] != rolled_record[b]) {
            first_old = rolled * 485 + b;
            break;
          }
        }
        std::cout << "cut inside block " << rolled / 2162 << " at record " << rolled
                  << ", first unrolled byte at file offset " << first_old
                  << " (mod 4096 = " << first_old % 4096 << ")\n";
      }
    }
    const auto problems = CheckInvariants(before, after, {},
                                          {result.exit_status, result.signal, result.output, true});
    if (!problems.empty()) ++runs_with_torn_records;
    EXPECT_TRUE(problems.empty()) << "kill " << i << Joined(problems);
  }
  std::cout << kills << " kills aimed at a roll of "
            << std::chrono::duration_cast<std::chrono::milliseconds>(roll).count() << " ms, "
            << in_roll << " before it ended, " << cut_writes << " inside a block's write, "
            << runs_with_torn_records << " left a broken invariant\n";
}

}  // namespace
}  // namespace rankwell::testing
