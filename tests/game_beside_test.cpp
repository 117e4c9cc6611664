// The game beside the tool: a child process plays the game, taking the lock again and again and
// rewriting the category file under it (emptying it first, as a rewrite does), while the tool
// runs many times in the same directory. The tool must never see the empty file and put its
// default categories in place of the game's, and must never leave a lock behind.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/game_dir.h"
#include "support/invariants.h"
#include "support/places_file.h"

namespace rankwell::testing {
namespace {

// The game's categories of one round: its own names, never the tool's default.
Bytes GameCategories(std::uint32_t round) {
  Bytes record(910, 0);
  const std::string name = "Round " + std::to_string(round);
  record[0] = static_cast<std::uint8_t>(name.size());
  std::memcpy(record.data() + 1, name.data(), name.size());
  for (std::size_t i = 806; i < 910; ++i) record[i] = static_cast<std::uint8_t>(round + i);
  return record;
}

struct GameReport {
  std::uint32_t rounds = 0;
  std::uint32_t foreign_content = 0;  // rounds that found categories it had not written
  std::uint32_t stepped_back = 0;     // rounds that found the tool's lock beside its own
  std::uint32_t lost_lock = 0;        // its lock file was gone when it released it
};

bool OtherLockExists() {
  DIR* directory = ::opendir(".");
  if (directory == nullptr) return true;
  bool found = false;
  while (const dirent* entry = ::readdir(directory)) {
    if (::strcasecmp(entry->d_name, "main.tmp") == 0 && std::strcmp(entry->d_name, "Main.tmp") != 0)
      found = true;
  }
  ::closedir(directory);
  return found;
}

Bytes ReadAll(const char* name) {
  Bytes bytes;
  const int fd = ::open(name, O_RDONLY);
  if (fd < 0) return bytes;
  std::uint8_t buffer[4096];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) {
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  ::close(fd);
  return bytes;
}

// The game's side, in the child, in the game directory, until a byte arrives on `stop`.
[[noreturn]] void PlayTheGame(int stop, int report) {
  GameReport result;
  std::mt19937 random(7);
  std::uniform_int_distribution<int> pause_us(0, 3000);
  Bytes last = GameCategories(0);
  for (;;) {
    pollfd stop_poll{stop, POLLIN, 0};
    if (::poll(&stop_poll, 1, 0) > 0) break;
    // Taken as a program on a system blind to letter case takes it: create exclusively, then
    // make sure no other spelling of the name is there; if one is, step back and try again.
    const int lock = ::open("Main.tmp", O_CREAT | O_EXCL | O_WRONLY, 0666);
    if (lock < 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      continue;
    }
    ::close(lock);
    if (OtherLockExists()) {
      ++result.stepped_back;
      ::unlink("Main.tmp");
      std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random)));
      continue;
    }
    if (ReadAll("Quizet.DAT") != last) ++result.foreign_content;
    ++result.rounds;
    last = GameCategories(result.rounds);
    const int file = ::open("Quizet.DAT", O_WRONLY | O_TRUNC);
    std::this_thread::sleep_for(std::chrono::microseconds(500));  // the file is empty now
    if (file >= 0) {
      if (::write(file, last.data(), last.size()) != static_cast<ssize_t>(last.size())) {
        ++result.foreign_content;
      }
      ::close(file);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    if (::unlink("Main.tmp") != 0) ++result.lost_lock;
    std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random)));
  }
  if (::write(report, &result, sizeof result) != static_cast<ssize_t>(sizeof result)) ::_exit(2);
  ::_exit(0);
}

TEST(GameBesideTheTool, NeverReplacesTheGamesCategoriesAndNeverLeavesTheLock) {
  TempDir dir;
  std::vector<UserSpec> users;
  for (std::uint16_t k = 0; k < 50; ++k) {
    users.push_back({"player" + std::to_string(k), {9, 9, 9, 9, 9, 9, 9}, {k, k, 1, 2, 3, 4, 5}});
  }
  dir.Write("Quizet.usr", UserFile(users));
  dir.Write("Quizet.DAT", GameCategories(0));
  const std::string expected_console = PredictRun(dir.Snapshot(), {"AGAIN"}).console;
  ASSERT_NE(expected_console.find("Done!\n"), std::string::npos);

  int stop_pipe[2];
  int report_pipe[2];
  ASSERT_EQ(::pipe(stop_pipe), 0);
  ASSERT_EQ(::pipe(report_pipe), 0);
  const pid_t game = ::fork();
  ASSERT_GE(game, 0);
  if (game == 0) {
    if (::chdir(dir.path().c_str()) != 0) ::_exit(3);
    PlayTheGame(stop_pipe[0], report_pipe[1]);
  }

  constexpr int kRuns = 100;
  int failed_runs = 0;
  for (int run = 0; run < kRuns; ++run) {
    const RunResult result = RunRankwell(dir.path(), {"AGAIN"});
    if (result.exit_status != 0 || result.output != expected_console) {
      ++failed_runs;
      ADD_FAILURE() << "run " << run << " ended with " << result.exit_status << ": "
                    << result.output;
    }
    // The tool's own spelling of the lock, and its working file, are gone once it has ended.
    EXPECT_FALSE(dir.Exists("Main.Tmp")) << "after run " << run;
    EXPECT_FALSE(dir.Exists("RANKWELL.TMP")) << "after run " << run;
  }

  ASSERT_EQ(::write(stop_pipe[1], "x", 1), 1);
  GameReport report;
  ASSERT_EQ(::read(report_pipe[0], &report, sizeof report), static_cast<ssize_t>(sizeof report));
  int status = 0;
  ASSERT_EQ(::waitpid(game, &status, 0), game);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (const int fd : {stop_pipe[0], stop_pipe[1], report_pipe[0], report_pipe[1]}) ::close(fd);

  EXPECT_EQ(failed_runs, 0);
  EXPECT_EQ(report.foreign_content, 0u) << "the game found categories it had not written";
  EXPECT_EQ(report.lost_lock, 0u) << "someone removed the game's lock while it held it";
  EXPECT_GT(report.rounds, 20u) << "the game hardly ran beside the tool";
  EXPECT_EQ(dir.Read("Quizet.DAT"), GameCategories(report.rounds));
  const DirectorySnapshot after = dir.Snapshot();
  for (const auto& [name, bytes] : after) {
    EXPECT_NE(::strcasecmp(name.c_str(), "main.tmp"), 0) << name << " left behind";
  }
  EXPECT_EQ(after.size(), 4u) << "Quizet.usr, Quizet.DAT, WEEKLY.DAT and its places only";
  EXPECT_TRUE(after.count("RANKWELL.PLC") != 0 &&
              KeepsList(after.at("RANKWELL.PLC"), after.at("WEEKLY.DAT")));
  std::cout << kRuns << " runs beside " << report.rounds << " rounds of the game; the game stepped "
            << "back from the tool's lock " << report.stepped_back << " times\n";
}

}  // namespace
}  // namespace rankwell::testing
