// The game writing beside the roll: how many of its writes a rolling run undoes.
//
//   rankwell-game-beside-roll --tool PATH --scratch DIR [--runs N] [--users N] [--records K]
//                             [--pause-us P]
//
// Generates a user file in which every window moves (so that the roll writes every block of it,
// its records' other bytes carried in the writes that bridge their day arrays), then, for each
// run, starts a "game" process on a fresh copy and the tool beside it. The game writes a field
// of its own (four bytes after the day arrays) in K records, one after another in a tight loop,
// each time with a new value, and reads each field back before it writes it again: a field that
// no longer holds what the game last wrote there was written back by the tool from bytes it had
// read earlier, an undone write. The game starts before the tool and stops after it has ended, so
// every moment of the run is covered. Prints the game's writes and the undone ones of each run.
//
// In a tight loop (the default) the game writes each field every few microseconds, so nearly
// every moment at which the tool holds a record's bytes between a read and a write catches one
// of its writes: the count then says how often that happens at all. With --pause-us P the game
// waits P microseconds after each round, and the share of rolls that undo a write tells how long
// that moment lasts: about its length over the time between two writes of a field.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game_dir_generator.h"

namespace {

using rankwell::bench::layout::kAskedAt;
using rankwell::bench::layout::kDayBytes;
using rankwell::bench::layout::kUserSize;

// The game's field: four bytes of the record after its day arrays, which the roll never changes.
constexpr std::size_t kFieldAt = kAskedAt + kDayBytes + 60;

struct Options {
  std::string tool;
  std::string scratch;
  int runs = 10;
  std::uint64_t users = 200000;
  std::uint64_t records = 3;
  unsigned pause_us = 0;
};

struct GameCount {
  std::uint64_t writes = 0;
  std::uint64_t undone = 0;
};

[[noreturn]] void Fail(const std::string& what) {
  std::perror(what.c_str());
  std::exit(1);
}

void CopyFile(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY);
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) Fail("copy " + from);
  std::vector<char> buffer(1 << 20);
  ssize_t got;
  while ((got = ::read(in, buffer.data(), buffer.size())) > 0) {
    if (::write(out, buffer.data(), static_cast<std::size_t>(got)) != got) Fail("write " + to);
  }
  ::close(in);
  if (::close(out) != 0) Fail("close " + to);
}

std::uint32_t ReadField(int fd, std::uint64_t record) {
  std::uint8_t bytes[4];
  if (::pread(fd, bytes, 4, static_cast<off_t>(record * kUserSize + kFieldAt)) != 4) {
    Fail("game read");
  }
  return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
         std::uint32_t{bytes[3]} << 24;
}

void WriteField(int fd, std::uint64_t record, std::uint32_t value) {
  const std::uint8_t bytes[4] = {
      static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
      static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  if (::pwrite(fd, bytes, 4, static_cast<off_t>(record * kUserSize + kFieldAt)) != 4) {
    Fail("game write");
  }
}

// The game, in the child: writes until a byte arrives on `stop`, then reports on `report`.
[[noreturn]] void PlayTheGame(const std::string& users, const std::vector<std::uint64_t>& records,
                              unsigned pause_us, int ready, int stop, int report) {
  const int fd = ::open(users.c_str(), O_RDWR);
  if (fd < 0) Fail("game open");
  GameCount count;
  std::vector<std::uint32_t> last(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    last[i] = ReadField(fd, records[i]);
  }
  if (::write(ready, "r", 1) != 1) Fail("game ready");
  for (std::uint64_t round = 0;; ++round) {
    if (round % 64 == 0) {
      pollfd stop_poll{stop, POLLIN, 0};
      if (::poll(&stop_poll, 1, 0) > 0) break;
    }
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (ReadField(fd, records[i]) != last[i]) ++count.undone;
      last[i] = last[i] + 1;
      WriteField(fd, records[i], last[i]);
      ++count.writes;
    }
    if (pause_us > 0) ::usleep(pause_us);
  }
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (ReadField(fd, records[i]) != last[i]) ++count.undone;
  }
  ::close(fd);
  if (::write(report, &count, sizeof count) != static_cast<ssize_t>(sizeof count)) {
    Fail("game report");
  }
  std::_Exit(0);
}

// Runs the tool in `directory` to its end; its exit status.
int RunTool(const std::string& tool, const std::string& directory) {
  const pid_t child = ::fork();
  if (child < 0) Fail("fork");
  if (child == 0) {
    if (::chdir(directory.c_str()) != 0) std::_Exit(126);
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
      ::dup2(null, 1);
      ::dup2(null, 2);  // the run's dated line for the log
    }
    ::execl(tool.c_str(), tool.c_str(), static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) Fail("waitpid");
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

GameCount OneRun(const Options& options, const std::string& master, int run) {
  const std::string directory = options.scratch + "/run";
  std::system(("rm -rf '" + directory + "'").c_str());
  if (::mkdir(directory.c_str(), 0755) != 0) Fail("mkdir " + directory);
  const std::string users = directory + "/Quizet.usr";
  CopyFile(master, users);
  // Spread over the file, a different place in a block on each run.
  std::vector<std::uint64_t> records;
  const std::uint64_t apart = options.users / options.records;
  for (std::uint64_t i = 0; i < options.records; ++i) {
    records.push_back(i * apart + (apart / 2 + static_cast<std::uint64_t>(run) * 997) % apart);
  }
  int ready[2];
  int stop[2];
  int report[2];
  if (::pipe(ready) != 0 || ::pipe(stop) != 0 || ::pipe(report) != 0) Fail("pipe");
  const pid_t game = ::fork();
  if (game < 0) Fail("fork");
  if (game == 0) PlayTheGame(users, records, options.pause_us, ready[1], stop[0], report[1]);
  char byte;
  if (::read(ready[0], &byte, 1) != 1) Fail("wait for the game");
  const int status = RunTool(options.tool, directory);
  if (::write(stop[1], "s", 1) != 1) Fail("stop the game");
  GameCount count;
  if (::read(report[0], &count, sizeof count) != static_cast<ssize_t>(sizeof count)) {
    Fail("game's report");
  }
  ::waitpid(game, nullptr, 0);
  for (const int fd : {ready[0], ready[1], stop[0], stop[1], report[0], report[1]}) ::close(fd);
  if (status != 0) {
    std::fprintf(stderr, "run %d: the tool exited with %d\n", run, status);
    std::exit(1);
  }
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--tool" && has_value) {
      options.tool = argv[++i];
    } else if (arg == "--scratch" && has_value) {
      options.scratch = argv[++i];
    } else if (arg == "--runs" && has_value) {
      options.runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--users" && has_value) {
      options.users = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--records" && has_value) {
      options.records = std::max<std::uint64_t>(1, std::strtoull(argv[++i], nullptr, 10));
    } else if (arg == "--pause-us" && has_value) {
      options.pause_us = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    } else {
      std::fprintf(stderr,
                   "usage: %s --tool PATH --scratch DIR [--runs N] [--users N] [--records K] "
                   "[--pause-us P]\n",
                   argv[0]);
      return 2;
    }
  }
  if (options.tool.empty() || options.scratch.empty() || options.users < options.records) {
    std::fprintf(stderr, "--tool and --scratch are required, and --users at least --records\n");
    return 2;
  }
  ::mkdir(options.scratch.c_str(), 0755);
  const std::string master = options.scratch + "/master.usr";
  rankwell::bench::UserFileShape shape;
  shape.users = options.users;
  shape.quiet = rankwell::bench::UserFileShape::QuietWeeks::kNeverIdle;
  rankwell::bench::WriteUserFile(master, shape);

  GameCount total;
  for (int run = 0; run < options.runs; ++run) {
    const GameCount count = OneRun(options, master, run);
    std::printf("run %d: %llu writes by the game, %llu undone\n", run + 1,
                static_cast<unsigned long long>(count.writes),
                static_cast<unsigned long long>(count.undone));
    total.writes += count.writes;
    total.undone += count.undone;
  }
  std::printf(
      "%d runs of %llu users, %llu records played beside the roll (%u us between rounds): "
      "%llu writes by the game, %llu undone\n",
      options.runs, static_cast<unsigned long long>(options.users),
      static_cast<unsigned long long>(options.records), options.pause_us,
      static_cast<unsigned long long>(total.writes), static_cast<unsigned long long>(total.undone));
  std::system(("rm -rf '" + options.scratch + "/run' '" + master + "'").c_str());
  return 0;
}
