// Times complete rolling runs of the tool side by side with its peers, on synthetic game
// directories, and checks the speed and memory targets. The peers: the I/O floor (every block read
// and written back, then one flush), the floor with each block's writeback started as it goes, the
// same after a first reading of the whole file (the least a run costs that reads every record
// before it writes one), and the minimal exactly-once program (bench/minimal_roll.cpp), whose list
// and rolled file must be the tool's.
//
// rankwell-roll-bench --tool PATH --floor PATH --minimal PATH --scratch DIR [--runs N] [--quick]
//                     [--large] [--keep]
//
// --large adds 16,000,000 users (7.8 GB a file, 16 GB of scratch space at a time), 5 % and every
// window played; --quick leaves out the 4,000,000.
//
// Every timed run starts from a fresh copy of the generated user file, written as a game saves it,
// flushed to disk and so clean and hot in the page cache: every program meets the same cache state,
// and every run rolls the same windows. The copy is made outside the timed region. The programs
// take turns, each round in another order, so that drift on the machine falls on all of them alike.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "game_dir_generator.h"

namespace rankwell::bench {
namespace {

constexpr std::size_t kCopyBlock = std::size_t{1} << 20;
// The tool's two witnesses of the day it last rolled: the record and the witness beside it.
constexpr const char* kRollWitnesses[] = {"RANKWELL.DAY", "RANKWELL.WIT"};

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + (errno != 0 ? std::string(": ") + std::strerror(errno) : ""));
}

// A buffer mapped for the occasion and unmapped after: the launcher's resident memory at fork
// time is inherited by the child's peak figure, so the launcher keeps none of its own.
class ScratchBuffer {
 public:
  ScratchBuffer() {
    void* mapped =
        ::mmap(nullptr, kCopyBlock, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) Fail("mmap");
    bytes_ = static_cast<std::uint8_t*>(mapped);
  }
  ~ScratchBuffer() { ::munmap(bytes_, kCopyBlock); }
  ScratchBuffer(const ScratchBuffer&) = delete;
  ScratchBuffer& operator=(const ScratchBuffer&) = delete;
  std::uint8_t* data() { return bytes_; }

 private:
  std::uint8_t* bytes_;
};

class Descriptor {
 public:
  Descriptor(const std::string& path, int flags, mode_t mode = 0)
      : fd_(::open(path.c_str(), flags | O_CLOEXEC, mode)) {
    if (fd_ < 0) Fail("open " + path);
  }
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::size_t ReadFull(int fd, std::uint8_t* into, std::size_t length) {
  std::size_t filled = 0;
  while (filled < length) {
    const ssize_t got = ::read(fd, into + filled, length - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) Fail("read");
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  return filled;
}

void WriteFull(int fd, const std::uint8_t* from, std::size_t length) {
  std::size_t written = 0;
  while (written < length) {
    const ssize_t put = ::write(fd, from + written, length - written);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) Fail("write");
    written += static_cast<std::size_t>(put);
  }
}

std::uint64_t FileSize(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) Fail("stat " + path);
  return static_cast<std::uint64_t>(status.st_size);
}

void MakeDirectory(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) Fail("mkdir " + path);
}

void RemoveIfThere(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) Fail("unlink " + path);
}

// A fresh copy, made as the game saves its file: a new file of its own (new blocks, no pages left
// from an earlier run) written front to back in runs of whole records, so that the pages are
// filled across record edges as a game's record writes fill them, then renamed over the user
// file. It is flushed, so that it sits clean in the page cache, and then everything else the
// system holds dirty is flushed too, so that no earlier writeback runs into the timed region.
void FreshCopy(const std::string& master, const std::string& copy) {
  const std::string saved = copy + ".new";
  RemoveIfThere(saved);
  {
    constexpr std::size_t kRecordsAtOnce = kCopyBlock / layout::kUserSize;
    ScratchBuffer buffer;
    const Descriptor from(master, O_RDONLY);
    const Descriptor to(saved, O_WRONLY | O_CREAT | O_EXCL, 0644);
    for (;;) {
      const std::size_t got =
          ReadFull(from.get(), buffer.data(), kRecordsAtOnce * layout::kUserSize);
      if (got == 0) break;
      WriteFull(to.get(), buffer.data(), got);
    }
    if (::fsync(to.get()) != 0) Fail("fsync " + saved);
  }
  if (::rename(saved.c_str(), copy.c_str()) != 0) Fail("rename " + saved);
  ::sync();
}

// The whole rolled file against the master: the day arrays moved on by one day, every other byte
// as it was. A tool that got faster by skipping work shows up here.
void VerifyRolled(const std::string& master, const std::string& rolled) {
  if (FileSize(master) != FileSize(rolled)) throw std::runtime_error("rolled file changed size");
  const Descriptor before(master, O_RDONLY);
  const Descriptor after(rolled, O_RDONLY);
  constexpr std::size_t kRecords = kCopyBlock / layout::kUserSize;
  ScratchBuffer old_bytes;
  ScratchBuffer new_bytes;
  std::uint64_t record_no = 0;
  for (;;) {
    const std::size_t got = ReadFull(before.get(), old_bytes.data(), kRecords * layout::kUserSize);
    if (ReadFull(after.get(), new_bytes.data(), got) != got) {
      throw std::runtime_error("rolled file is short");
    }
    if (got == 0) break;
    for (std::size_t r = 0; r < got / layout::kUserSize; ++r, ++record_no) {
      const std::uint8_t* old_record = old_bytes.data() + r * layout::kUserSize;
      const std::uint8_t* new_record = new_bytes.data() + r * layout::kUserSize;
      bool same = std::memcmp(old_record, new_record, layout::kAskedAt) == 0 &&
                  std::memcmp(old_record + layout::kAnsweredAt + 2 * layout::kDays,
                              new_record + layout::kAnsweredAt + 2 * layout::kDays,
                              layout::kUserSize - layout::kAnsweredAt - 2 * layout::kDays) == 0;
      for (const std::size_t field : {layout::kAskedAt, layout::kAnsweredAt}) {
        for (std::size_t d = 0; d < layout::kDays; ++d) {
          const std::uint16_t expected = d + 1 < layout::kDays
                                             ? layout::Get16(old_record + field + 2 * (d + 1))
                                             : std::uint16_t{0};
          same = same && layout::Get16(new_record + field + 2 * d) == expected;
        }
      }
      if (!same) {
        throw std::runtime_error("record " + std::to_string(record_no) + " not rolled exactly");
      }
    }
  }
}

struct Measure {
  double seconds = 0;
  long peak_kib = 0;
  std::uint64_t written_bytes = 0;
  int status = 0;
  std::string console;
};

// What one started program came to. Trivially copyable: it travels through a pipe.
struct Launched {
  double seconds = 0;
  long peak_kib = 0;
  // The bytes the program handed to write calls, all files together.
  std::uint64_t written_bytes = 0;
  int status = 0;
};

// The bytes a process has handed to write calls so far ("wchar" of /proc/PID/io). The kernel's
// count of bytes sent to storage (write_bytes, ru_oublock) counts whole folios, and on this
// machine's ext4 a 28-byte write into a clean large folio counts the folio: it said 488 MB for a
// run whose writes the disk saw as 171 MB.
std::uint64_t WrittenBytes(pid_t process) {
  std::ifstream io("/proc/" + std::to_string(process) + "/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "wchar:") return value;
  }
  return 0;
}

// Runs `argv` in `directory` with its standard output in `console_file`. The clock runs from just
// before the fork to the child's end.
Launched Launch(const std::vector<std::string>& argv, const std::string& directory,
                const std::string& console_file) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const Descriptor console(console_file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The tool's dated line for the operator's log: kept beside the console, out of the report.
  const Descriptor log(console_file + ".log", O_WRONLY | O_CREAT | O_TRUNC, 0644);

  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child < 0) Fail("fork");
  if (child == 0) {
    if (::chdir(directory.c_str()) != 0 || ::dup2(console.get(), STDOUT_FILENO) < 0 ||
        ::dup2(log.get(), STDERR_FILENO) < 0) {
      _exit(126);
    }
    ::execv(args[0], args.data());
    _exit(127);
  }
  // Ended but not yet reaped, so that its counters can still be read.
  siginfo_t ended{};
  while (::waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOWAIT) < 0) {
    if (errno != EINTR) Fail("waitid");
  }
  const auto end = std::chrono::steady_clock::now();
  const std::uint64_t written = WrittenBytes(child);
  int status = 0;
  rusage usage{};
  while (::wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) Fail("wait4");
  }
  Launched outcome;
  outcome.seconds = std::chrono::duration<double>(end - start).count();
  outcome.peak_kib = usage.ru_maxrss;
  outcome.written_bytes = written;
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}

// A child's peak resident figure counts the memory it inherits at fork, and this program holds
// megabytes by the time it measures (more under a sanitizer). So every measured program is started
// by a launcher process forked first thing, while the benchmark holds next to nothing; requests
// and outcomes pass through pipes.
struct LauncherPipes {
  int requests = -1;  // this side writes
  int outcomes = -1;  // this side reads
  pid_t pid = -1;
};
LauncherPipes launcher;

void SendString(const std::string& text) {
  const auto length = static_cast<std::uint32_t>(text.size());
  WriteFull(launcher.requests, reinterpret_cast<const std::uint8_t*>(&length), sizeof length);
  WriteFull(launcher.requests, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

bool ReceiveString(int from, std::string& text) {
  std::uint32_t length = 0;
  if (ReadFull(from, reinterpret_cast<std::uint8_t*>(&length), sizeof length) != sizeof length) {
    return false;
  }
  text.assign(length, '\0');
  return ReadFull(from, reinterpret_cast<std::uint8_t*>(text.data()), length) == length;
}

[[noreturn]] void ServeLaunches(int requests, int outcomes) {
  try {
    std::string count_text;
    while (ReceiveString(requests, count_text)) {
      std::vector<std::string> strings(std::stoul(count_text));
      for (std::string& text : strings) {
        if (!ReceiveString(requests, text)) _exit(3);
      }
      const std::string console_file = strings.back();
      strings.pop_back();
      const std::string directory = strings.back();
      strings.pop_back();
      const Launched outcome = Launch(strings, directory, console_file);
      WriteFull(outcomes, reinterpret_cast<const std::uint8_t*>(&outcome), sizeof outcome);
    }
    _exit(0);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "launcher: %s\n", failure.what());
    _exit(3);
  }
}

void StartLauncher() {
  int requests[2];
  int outcomes[2];
  if (::pipe2(requests, O_CLOEXEC) != 0 || ::pipe2(outcomes, O_CLOEXEC) != 0) Fail("pipe");
  const pid_t pid = ::fork();
  if (pid < 0) Fail("fork");
  if (pid == 0) {
    ::close(requests[1]);
    ::close(outcomes[0]);
    ServeLaunches(requests[0], outcomes[1]);
  }
  ::close(requests[0]);
  ::close(outcomes[1]);
  launcher = {requests[1], outcomes[0], pid};
}

void StopLauncher() {
  if (launcher.pid < 0) return;
  ::close(launcher.requests);
  ::close(launcher.outcomes);
  ::waitpid(launcher.pid, nullptr, 0);
  launcher.pid = -1;
}

Measure Spawn(const std::vector<std::string>& argv, const std::string& directory,
              const std::string& console_file) {
  SendString(std::to_string(argv.size() + 2));
  for (const std::string& arg : argv) SendString(arg);
  SendString(directory);
  SendString(console_file);
  Launched outcome;
  if (ReadFull(launcher.outcomes, reinterpret_cast<std::uint8_t*>(&outcome), sizeof outcome) !=
      sizeof outcome) {
    throw std::runtime_error("the launcher stopped");
  }
  Measure measure;
  measure.seconds = outcome.seconds;
  measure.peak_kib = outcome.peak_kib;
  measure.written_bytes = outcome.written_bytes;
  measure.status = outcome.status;
  std::ifstream text(console_file, std::ios::binary);
  std::ostringstream all;
  all << text.rdbuf();
  measure.console = all.str();
  return measure;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Scenario {
  std::string name;    // of its directory
  std::string size;    // 100K, 1M, 4M, 16M
  std::string played;  // share of users whose window moves
  UserFileShape shape;
};

// The programs measured side by side, in the columns' order.
enum Program : std::size_t { kTool, kFloor, kOverlappedFloor, kTwoPassFloor, kMinimal, kPrograms };
const char* const kProgramNames[kPrograms] = {"rankwell", "floor", "floor+wb", "2-pass", "minimal"};

struct ProgramRuns {
  std::vector<double> seconds;
  long peak_kib = 0;                // highest over the runs
  std::uint64_t written_bytes = 0;  // highest over the runs
  double median() const { return Median(seconds); }
  double min() const { return *std::min_element(seconds.begin(), seconds.end()); }
  double max() const { return *std::max_element(seconds.begin(), seconds.end()); }
};

struct Outcome {
  Scenario scenario;
  GeneratedUsers users;
  std::uint64_t file_bytes = 0;
  ProgramRuns runs[kPrograms];
  double seconds(Program program) const { return runs[program].median(); }
  double ratio(Program program, Program against) const {
    return seconds(program) / seconds(against);
  }
};

struct Options {
  std::string tool;
  std::string floor;
  std::string minimal;
  std::string scratch;
  int runs = 5;
  bool quick = false;  // fewer runs, and no 4M files
  bool large = false;  // 16M files too
  bool keep = false;
};

std::uint64_t Listed(const GeneratedUsers& users) {
  return std::min<std::uint64_t>(users.qualifying, layout::kListMax);
}

void CheckList(const GeneratedUsers& users, const std::string& work) {
  if (FileSize(work + "/WEEKLY.DAT") != Listed(users) * layout::kEntrySize) {
    throw std::runtime_error("WEEKLY.DAT does not hold the listed users");
  }
}

void CheckToolRun(const Measure& run, const GeneratedUsers& users, const std::string& work) {
  const std::string count_line =
      "\n" + std::to_string(Listed(users)) + " users will be included in todays weekly toplist\n";
  const std::string tail = "Sorting data...Done!\nWriting data to file..Done!\n";
  if (run.status != 0 || run.console.find(count_line) == std::string::npos ||
      run.console.size() < tail.size() ||
      run.console.compare(run.console.size() - tail.size(), tail.size(), tail) != 0) {
    throw std::runtime_error("tool run failed (status " + std::to_string(run.status) +
                             "), console:\n" + run.console);
  }
  CheckList(users, work);
}

std::string ReadWhole(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream all;
  all << file.rdbuf();
  return all.str();
}

// Space for the master and one copy, with room for the journal and the list.
void CheckSpace(const std::string& scratch, std::uint64_t file_bytes) {
  struct statvfs space {};
  if (::statvfs(scratch.c_str(), &space) != 0) Fail("statvfs " + scratch);
  const std::uint64_t free_bytes = std::uint64_t{space.f_bavail} * space.f_frsize;
  const std::uint64_t needed = file_bytes * 22 / 10 + (std::uint64_t{64} << 20);
  if (free_bytes < needed) {
    errno = 0;
    throw std::runtime_error("not enough space in " + scratch + ": " +
                             std::to_string(needed >> 20) + " MiB needed, " +
                             std::to_string(free_bytes >> 20) + " MiB free");
  }
}

Outcome RunScenario(const Options& options, const Scenario& scenario) {
  const std::string base = options.scratch + "/" + scenario.name;
  const std::string master_dir = base + "/master";
  const std::string work = base + "/work";
  const std::string master = master_dir + "/Quizet.usr";
  const std::string copy = work + "/Quizet.usr";
  const std::string console = base + "/console.txt";
  CheckSpace(options.scratch, scenario.shape.users * layout::kUserSize);
  MakeDirectory(base);
  MakeDirectory(master_dir);
  MakeDirectory(work);
  // A clean start: no list, category file or roll record from another scenario.
  for (const char* name : {"WEEKLY.DAT", "Quizet.DAT", "Quizet.usr"}) {
    RemoveIfThere(work + "/" + name);
  }
  for (const char* name : kRollWitnesses) RemoveIfThere(work + "/" + name);
  // Every run is the day's first: both witnesses of the roll before it go, or the tool would find
  // today rolled already and change nothing.
  const auto fresh_day = [&]() {
    FreshCopy(master, copy);
    for (const char* name : kRollWitnesses) RemoveIfThere(work + "/" + name);
  };

  Outcome outcome;
  outcome.scenario = scenario;
  std::printf("%s %s played: generating %llu users...", scenario.size.c_str(),
              scenario.played.c_str(), static_cast<unsigned long long>(scenario.shape.users));
  std::fflush(stdout);
  outcome.users = WriteUserFile(master, scenario.shape);
  outcome.file_bytes = FileSize(master);
  std::printf(" %.1f MB, %llu qualifying\n", static_cast<double>(outcome.file_bytes) / 1e6,
              static_cast<unsigned long long>(outcome.users.qualifying));

  const std::vector<std::string> commands[kPrograms] = {
      {options.tool},
      {options.floor, "Quizet.usr"},
      {options.floor, "--overlap", "Quizet.usr"},
      {options.floor, "--read-first", "Quizet.usr"},
      {options.minimal},
  };
  // Untimed first runs: the tool creates the category file here, its roll is checked byte by byte
  // once, and the minimal program must leave the same user file and the same list.
  fresh_day();
  CheckToolRun(Spawn(commands[kTool], work, console), outcome.users, work);
  VerifyRolled(master, copy);
  const std::string tool_list = ReadWhole(work + "/WEEKLY.DAT");
  fresh_day();
  if (Spawn(commands[kMinimal], work, console).status != 0) {
    throw std::runtime_error("minimal run failed");
  }
  VerifyRolled(master, copy);
  if (ReadWhole(work + "/WEEKLY.DAT") != tool_list) {
    throw std::runtime_error("the minimal program's list differs from the tool's");
  }

  for (int i = 0; i < options.runs; ++i) {
    // Each round starts with another program and every other round goes backwards, so that each
    // program follows each other one alike and drift on the machine falls on all of them.
    for (std::size_t turn = 0; turn < kPrograms; ++turn) {
      const std::size_t step = i % 2 == 0 ? turn : kPrograms - 1 - turn;
      const auto program =
          static_cast<Program>((static_cast<std::size_t>(i) / 2 + step) % kPrograms);
      fresh_day();
      const Measure run = Spawn(commands[program], work, console);
      if (program == kTool) {
        CheckToolRun(run, outcome.users, work);
      } else if (run.status != 0) {
        throw std::runtime_error(std::string(kProgramNames[program]) + " run failed");
      } else if (program == kMinimal) {
        CheckList(outcome.users, work);
      }
      ProgramRuns& runs = outcome.runs[program];
      runs.seconds.push_back(run.seconds);
      runs.peak_kib = std::max(runs.peak_kib, run.peak_kib);
      runs.written_bytes = std::max(runs.written_bytes, run.written_bytes);
    }
    std::printf("  run %d:", i + 1);
    for (std::size_t p = 0; p < kPrograms; ++p) {
      std::printf(" %s %.3f s%s", kProgramNames[p], outcome.runs[p].seconds.back(),
                  p + 1 < kPrograms ? "," : "\n");
    }
    std::fflush(stdout);
  }

  if (!options.keep) {
    for (const std::string& path :
         {copy, work + "/WEEKLY.DAT", work + "/Quizet.DAT", master, console, console + ".log"}) {
      RemoveIfThere(path);
    }
    for (const char* name : kRollWitnesses) RemoveIfThere(work + "/" + name);
    ::rmdir(work.c_str());
    ::rmdir(master_dir.c_str());
    ::rmdir(base.c_str());
  }
  return outcome;
}

double MiB(long kib) {
  return static_cast<double>(kib) / 1024.0;
}

bool Check(bool met, const std::string& text) {
  std::printf("  [%s] %s\n", met ? "met" : "MISSED", text.c_str());
  return met;
}

std::string Format(const char* format, double a, double b = 0, double c = 0) {
  char line[256];
  std::snprintf(line, sizeof line, format, a, b, c);
  return line;
}

const Outcome* Find(const std::vector<Outcome>& outcomes, const std::string& size,
                    const std::string& played) {
  for (const Outcome& o : outcomes) {
    if (o.scenario.size == size && o.scenario.played == played) return &o;
  }
  return nullptr;
}

void PrintTables(const std::vector<Outcome>& outcomes, int runs) {
  std::printf(
      "\nRolling runs: median seconds of %d alternated runs, each on a fresh copy flushed and hot "
      "in the page cache (MB = 10^6 bytes)\n",
      runs);
  std::printf("%-5s %-6s %8s %7s %10s |", "users", "played", "records", "MB", "qualifying");
  for (const char* name : kProgramNames) std::printf(" %9s", name);
  std::printf(" | %9s %9s %9s | %9s %9s %9s\n", "rw/floor", "rw/2pass", "rw/min", "min/floor",
              "wb/floor", "2p/floor");
  for (const Outcome& o : outcomes) {
    std::printf("%-5s %-6s %8llu %7.1f %10llu |", o.scenario.size.c_str(),
                o.scenario.played.c_str(), static_cast<unsigned long long>(o.users.records),
                static_cast<double>(o.file_bytes) / 1e6,
                static_cast<unsigned long long>(o.users.qualifying));
    for (const ProgramRuns& r : o.runs) std::printf(" %9.3f", r.median());
    std::printf(" | %9.2f %9.2f %9.2f | %9.2f %9.2f %9.2f\n", o.ratio(kTool, kFloor),
                o.ratio(kTool, kTwoPassFloor), o.ratio(kTool, kMinimal), o.ratio(kMinimal, kFloor),
                o.ratio(kOverlappedFloor, kFloor), o.ratio(kTwoPassFloor, kFloor));
  }

  std::printf("\nPeak resident MiB, bytes handed to write calls (MB), spread of the runs (s)\n");
  std::printf("%-5s %-6s |", "users", "played");
  for (const char* name : kProgramNames) std::printf(" %9s", name);
  std::printf(" | %9s %9s |", "rankwell", "minimal");
  for (const char* name : kProgramNames) std::printf(" %13s", name);
  std::printf("\n");
  for (const Outcome& o : outcomes) {
    std::printf("%-5s %-6s |", o.scenario.size.c_str(), o.scenario.played.c_str());
    for (const ProgramRuns& r : o.runs) std::printf(" %9.1f", MiB(r.peak_kib));
    std::printf(" | %9.1f %9.1f |", static_cast<double>(o.runs[kTool].written_bytes) / 1e6,
                static_cast<double>(o.runs[kMinimal].written_bytes) / 1e6);
    for (const ProgramRuns& r : o.runs) std::printf("   %.3f-%.3f", r.min(), r.max());
    std::printf("\n");
  }
}

int Main(const Options& options) {
  MakeDirectory(options.scratch);
  // What a started program inherits from the launcher: a program that does nothing shows it.
  const Measure idle = Spawn({"/bin/true"}, options.scratch, options.scratch + "/console.txt");
  std::printf("peak resident of /bin/true started the same way: %.1f MiB\n", MiB(idle.peak_kib));
  RemoveIfThere(options.scratch + "/console.txt");
  RemoveIfThere(options.scratch + "/console.txt.log");

  // Who played: 0.5 % and 5 % of the users (a quiet and a real week: everybody else's window is
  // zeros and does not move), and every user (one in ten above the threshold, the others with a
  // few questions: every window moves, and the roll rewrites the whole file).
  struct Share {
    const char* label;
    unsigned active_per_mille;
    UserFileShape::QuietWeeks quiet;
  };
  const Share shares[] = {{"0.5%", 5, UserFileShape::QuietWeeks::kIdle},
                          {"5%", 50, UserFileShape::QuietWeeks::kIdle},
                          {"100%", 100, UserFileShape::QuietWeeks::kNeverIdle}};
  struct Size {
    const char* label;
    std::uint64_t users;
  };
  std::vector<Size> sizes = {{"100K", 100000}, {"1M", 1000000}};
  if (!options.quick) sizes.push_back({"4M", 4000000});
  // 7.8 GB a file, two at a time: only the two shares that have targets.
  if (options.large) sizes.push_back({"16M", 16000000});
  std::vector<Scenario> scenarios;
  std::uint64_t seed = 1;
  for (const Size& size : sizes) {
    for (const Share& share : shares) {
      if (std::string(size.label) == "16M" && share.active_per_mille < 50) continue;
      std::string name = std::string(size.label) + "-" + share.label;
      name.pop_back();  // the % sign
      scenarios.push_back({name,
                           size.label,
                           share.label,
                           {size.users, share.active_per_mille, seed++, share.quiet}});
    }
  }
  std::vector<Outcome> outcomes;
  outcomes.reserve(scenarios.size());
  for (const Scenario& scenario : scenarios) outcomes.push_back(RunScenario(options, scenario));
  PrintTables(outcomes, options.runs);

  std::printf("\nTargets:\n");
  // The largest size measured at 0.5 % played (16M is measured at 5 % and 100 % only).
  const std::string largest = options.quick ? "1M" : "4M";
  const Outcome& real = *Find(outcomes, "1M", "5%");
  bool all = true;
  // The roll at the measured bound: ratios to the floor for a real week and for every window
  // moving, at each size measured.
  struct RatioTarget {
    const char* size;
    const char* played;
    double at_most;
  };
  const RatioTarget ratio_targets[] = {{"1M", "5%", 0.72},   {"4M", "5%", 0.72},
                                       {"16M", "5%", 0.92},  {"1M", "100%", 0.80},
                                       {"4M", "100%", 0.80}, {"16M", "100%", 1.10}};
  for (const RatioTarget& target : ratio_targets) {
    const Outcome* o = Find(outcomes, target.size, target.played);
    if (o == nullptr) {
      std::printf("  [not run] %s users, %s played (%s)\n", target.size, target.played,
                  std::string(target.size) == "16M" ? "--large" : "not --quick");
      continue;
    }
    all &= Check(
        o->ratio(kTool, kFloor) <= target.at_most,
        std::string(target.size) + " users, " + target.played +
            Format(" played, within %.2f x the floor: ", target.at_most) +
            Format("%.3f s / %.3f s = %.2f", o->seconds(kTool), o->seconds(kFloor),
                   o->ratio(kTool, kFloor)) +
            Format(" (the minimal program %.2f; the gap to it %+.2f;", o->ratio(kMinimal, kFloor),
                   o->ratio(kTool, kFloor) - o->ratio(kMinimal, kFloor)) +
            Format(" the two-pass floor %.2f", o->ratio(kTwoPassFloor, kFloor)) +
            // A bound only for a run that writes the whole file back, as the two-pass floor does.
            (o->ratio(kTwoPassFloor, kFloor) > target.at_most &&
                     o->runs[kTool].written_bytes >= o->file_bytes
                 ? ", above the target: no run that reads every record before it rewrites them "
                   "all meets it here)"
                 : ")"));
  }
  long peak = 0;
  for (const Outcome& o : outcomes) peak = std::max(peak, o.runs[kTool].peak_kib);
  all &=
      Check(MiB(peak) < 16.0,
            Format("peak resident memory under 16 MiB in every run: at most %.1f MiB", MiB(peak)));
  // Few listed users, the file 10 or 40 times larger: under a byte per extra record means no
  // buffer grows with the file (a record-sized share would be 485).
  const Outcome& small_quiet = *Find(outcomes, "100K", "0.5%");
  const Outcome& large_quiet = *Find(outcomes, largest, "0.5%");
  const double growth =
      static_cast<double>(large_quiet.runs[kTool].peak_kib - small_quiet.runs[kTool].peak_kib) *
      1024.0 / static_cast<double>(large_quiet.users.records - small_quiet.users.records);
  all &=
      Check(growth < 1.0, (std::string("memory does not follow the file: 0.5% played, ") + largest +
                           Format(" %.1f MiB vs 100K %.1f MiB, %.3f bytes per extra record (< 1)",
                                  MiB(large_quiet.runs[kTool].peak_kib),
                                  MiB(small_quiet.runs[kTool].peak_kib), growth)));
  // The same file, ten times the listed users: a row is 16 bytes, and a growing vector briefly
  // holds the old and the new array.
  const Outcome& quiet = *Find(outcomes, "1M", "0.5%");
  const double per_row =
      static_cast<double>(real.runs[kTool].peak_kib - quiet.runs[kTool].peak_kib) * 1024.0 /
      static_cast<double>(real.users.qualifying - quiet.users.qualifying);
  all &= Check(per_row <= 48.0,
               Format("memory grows a few bytes per qualifying user: 1M 5%% %.1f MiB vs 0.5%% "
                      "%.1f MiB, %.1f bytes per extra row (<= 48)",
                      MiB(real.runs[kTool].peak_kib), MiB(quiet.runs[kTool].peak_kib), per_row));
  for (const Share& share : shares) {
    const Outcome& o100k = *Find(outcomes, "100K", share.label);
    const Outcome& o1m = *Find(outcomes, "1M", share.label);
    std::string text = std::string("linear time, ") + share.label + " played: " +
                       Format("1M %.3f s <= 11 x 100K (x %.2f)", o1m.seconds(kTool),
                              o1m.seconds(kTool) / o100k.seconds(kTool));
    bool met = o1m.seconds(kTool) <= 11.0 * o100k.seconds(kTool);
    if (const Outcome* o4m = Find(outcomes, "4M", share.label)) {
      // The disk's own growth beside it: a file four times the size need not write at the same
      // pace on a disk with a cache of its own.
      text += Format(", 4M %.3f s <= 4.4 x 1M (x %.2f; the floor x %.2f)", o4m->seconds(kTool),
                     o4m->seconds(kTool) / o1m.seconds(kTool),
                     o4m->seconds(kFloor) / o1m.seconds(kFloor));
      met = met && o4m->seconds(kTool) <= 4.4 * o1m.seconds(kTool);
    }
    all &= Check(met, text);
  }
  return all ? 0 : 1;
}

}  // namespace
}  // namespace rankwell::bench

int main(int argc, char** argv) {
  rankwell::bench::Options options;
  bool runs_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--tool" && has_value) {
      options.tool = argv[++i];
    } else if (arg == "--floor" && has_value) {
      options.floor = argv[++i];
    } else if (arg == "--minimal" && has_value) {
      options.minimal = argv[++i];
    } else if (arg == "--scratch" && has_value) {
      options.scratch = argv[++i];
    } else if (arg == "--runs" && has_value) {
      options.runs = std::max(1, std::atoi(argv[++i]));
      runs_given = true;
    } else if (arg == "--quick") {
      options.quick = true;
    } else if (arg == "--large") {
      options.large = true;
    } else if (arg == "--keep") {
      options.keep = true;
    } else {
      std::fprintf(stderr,
                   "usage: %s --tool PATH --floor PATH --minimal PATH --scratch DIR [--runs N] "
                   "[--quick] [--large] [--keep]\n",
                   argv[0]);
      return 2;
    }
  }
  if (options.quick && !runs_given) options.runs = 3;
  if (options.tool.empty() || options.floor.empty() || options.minimal.empty() ||
      options.scratch.empty()) {
    std::fprintf(stderr, "--tool, --floor, --minimal and --scratch are required\n");
    return 2;
  }
  // The children run in the game directory, so the programs are named from the root.
  for (std::string* path : {&options.tool, &options.floor, &options.minimal, &options.scratch}) {
    if (path == &options.scratch) ::mkdir(path->c_str(), 0777);
    char* absolute = ::realpath(path->c_str(), nullptr);
    if (absolute == nullptr) {
      std::perror(path->c_str());
      return 2;
    }
    *path = absolute;
    std::free(absolute);
  }
  int status = 3;
  try {
    // Before the benchmark allocates anything to speak of.
    rankwell::bench::StartLauncher();
    status = rankwell::bench::Main(options);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "benchmark failed: %s\n", failure.what());
  }
  rankwell::bench::StopLauncher();
  return status;
}
