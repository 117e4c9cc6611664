// Times complete rolling runs of the tool against the I/O floor of the same work, on synthetic
// game directories, and checks the speed and memory targets.
//
// rankwell-roll-bench --tool PATH --floor PATH --scratch DIR [--runs N] [--keep]
//
// Every timed run starts from a fresh copy of the generated user file, written, flushed to disk
// and so clean and hot in the page cache: the tool and the floor meet the same cache state, and
// every run rolls the same windows. The copy is made outside the timed region. Tool and floor runs
// alternate, and the order within a pair flips each time, so that drift on the machine falls on
// both alike.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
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

// A new file (new blocks, no pages left from an earlier run) with the master's bytes, flushed so
// that it sits clean in the page cache; then everything else the system holds dirty is flushed
// too, so that no earlier writeback runs into the timed region.
void FreshCopy(const std::string& master, const std::string& copy) {
  RemoveIfThere(copy);
  {
    ScratchBuffer buffer;
    const Descriptor from(master, O_RDONLY);
    const Descriptor to(copy, O_WRONLY | O_CREAT | O_EXCL, 0644);
    for (;;) {
      const std::size_t got = ReadFull(from.get(), buffer.data(), kCopyBlock);
      if (got == 0) break;
      WriteFull(to.get(), buffer.data(), got);
    }
    if (::fsync(to.get()) != 0) Fail("fsync " + copy);
  }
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

  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child < 0) Fail("fork");
  if (child == 0) {
    if (::chdir(directory.c_str()) != 0 || ::dup2(console.get(), STDOUT_FILENO) < 0) _exit(126);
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
  std::string name;
  UserFileShape shape;
};

struct Outcome {
  Scenario scenario;
  GeneratedUsers users;
  std::uint64_t file_bytes = 0;
  double tool_seconds = 0;  // medians
  double floor_seconds = 0;
  double tool_min = 0, tool_max = 0, floor_min = 0, floor_max = 0;
  long tool_peak_kib = 0;  // highest over the runs
  long floor_peak_kib = 0;
  std::uint64_t tool_written = 0;  // highest over the runs
  std::uint64_t floor_written = 0;
};

struct Options {
  std::string tool;
  std::string floor;
  std::string scratch;
  int runs = 7;
  bool keep = false;
};

void CheckToolRun(const Measure& run, const GeneratedUsers& users, const std::string& work) {
  const std::uint64_t listed = std::min<std::uint64_t>(users.qualifying, layout::kListMax);
  const std::string count_line =
      "\n" + std::to_string(listed) + " users will be included in todays weekly toplist\n";
  const std::string tail = "Sorting data...Done!\nWriting data to file..Done!\n";
  if (run.status != 0 || run.console.find(count_line) == std::string::npos ||
      run.console.size() < tail.size() ||
      run.console.compare(run.console.size() - tail.size(), tail.size(), tail) != 0) {
    throw std::runtime_error("tool run failed (status " + std::to_string(run.status) +
                             "), console:\n" + run.console);
  }
  if (FileSize(work + "/WEEKLY.DAT") != listed * layout::kEntrySize) {
    throw std::runtime_error("WEEKLY.DAT does not hold the listed users");
  }
}

Outcome RunScenario(const Options& options, const Scenario& scenario) {
  const std::string base = options.scratch + "/" + scenario.name;
  const std::string master_dir = base + "/master";
  const std::string work = base + "/work";
  const std::string master = master_dir + "/Quizet.usr";
  const std::string copy = work + "/Quizet.usr";
  const std::string console = base + "/console.txt";
  MakeDirectory(base);
  MakeDirectory(master_dir);
  MakeDirectory(work);
  // A clean start: no list or category file from another scenario.
  for (const char* name : {"WEEKLY.DAT", "Quizet.DAT", "Quizet.usr"}) {
    RemoveIfThere(work + "/" + name);
  }

  Outcome outcome;
  outcome.scenario = scenario;
  std::printf("%s: generating %llu users...", scenario.name.c_str(),
              static_cast<unsigned long long>(scenario.shape.users));
  std::fflush(stdout);
  outcome.users = WriteUserFile(master, scenario.shape);
  outcome.file_bytes = FileSize(master);
  std::printf(" %.1f MB, %llu qualifying\n", static_cast<double>(outcome.file_bytes) / 1e6,
              static_cast<unsigned long long>(outcome.users.qualifying));

  // Untimed first runs: the tool creates the category file here, and its roll is checked byte by
  // byte once.
  FreshCopy(master, copy);
  CheckToolRun(Spawn({options.tool}, work, console), outcome.users, work);
  VerifyRolled(master, copy);
  FreshCopy(master, copy);
  if (Spawn({options.floor, "Quizet.usr"}, work, console).status != 0) {
    throw std::runtime_error("floor run failed");
  }

  std::vector<double> tool_times;
  std::vector<double> floor_times;
  for (int i = 0; i < options.runs; ++i) {
    for (int half = 0; half < 2; ++half) {
      const bool tool_turn = (half == 0) == (i % 2 == 0);
      FreshCopy(master, copy);
      if (tool_turn) {
        const Measure run = Spawn({options.tool}, work, console);
        CheckToolRun(run, outcome.users, work);
        tool_times.push_back(run.seconds);
        outcome.tool_peak_kib = std::max(outcome.tool_peak_kib, run.peak_kib);
        outcome.tool_written = std::max(outcome.tool_written, run.written_bytes);
      } else {
        const Measure run = Spawn({options.floor, "Quizet.usr"}, work, console);
        if (run.status != 0) throw std::runtime_error("floor run failed");
        floor_times.push_back(run.seconds);
        outcome.floor_peak_kib = std::max(outcome.floor_peak_kib, run.peak_kib);
        outcome.floor_written = std::max(outcome.floor_written, run.written_bytes);
      }
    }
    std::printf("  run %d: tool %.3f s, floor %.3f s\n", i + 1, tool_times.back(),
                floor_times.back());
    std::fflush(stdout);
  }
  outcome.tool_seconds = Median(tool_times);
  outcome.floor_seconds = Median(floor_times);
  outcome.tool_min = *std::min_element(tool_times.begin(), tool_times.end());
  outcome.tool_max = *std::max_element(tool_times.begin(), tool_times.end());
  outcome.floor_min = *std::min_element(floor_times.begin(), floor_times.end());
  outcome.floor_max = *std::max_element(floor_times.begin(), floor_times.end());

  if (!options.keep) {
    for (const std::string& path :
         {copy, work + "/WEEKLY.DAT", work + "/Quizet.DAT", master, console}) {
      RemoveIfThere(path);
    }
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

int Main(const Options& options) {
  MakeDirectory(options.scratch);
  // What a started program inherits from the launcher: a program that does nothing shows it.
  const Measure idle = Spawn({"/bin/true"}, options.scratch, options.scratch + "/console.txt");
  std::printf("peak resident of /bin/true started the same way: %.1f MiB\n", MiB(idle.peak_kib));
  RemoveIfThere(options.scratch + "/console.txt");
  const std::vector<Scenario> scenarios = {
      {"100K", {100000, 100, 1}},
      {"1M", {1000000, 100, 2}},
      // As many qualifying users as the 100K file, in a file ten times its size: the memory must
      // follow the listed users, not the file.
      {"1M-sparse", {1000000, 10, 3}},
      // A real game's week: one user in twenty played, everybody else's window is zeros and so
      // does not move.
      {"1M-real", {1000000, 50, 4, UserFileShape::QuietWeeks::kIdle}},
      // Every window moves: the roll writes every record back, and the journal holds them all.
      {"1M-all", {1000000, 100, 5, UserFileShape::QuietWeeks::kNeverIdle}},
      // A quiet week, one user in 200: no target, it shows how the roll's cost follows the
      // users who played once they are few enough for the disk.
      {"1M-quiet", {1000000, 5, 6, UserFileShape::QuietWeeks::kIdle}},
  };
  std::vector<Outcome> outcomes;
  outcomes.reserve(scenarios.size());
  for (const Scenario& scenario : scenarios) outcomes.push_back(RunScenario(options, scenario));

  std::printf(
      "\nRolling runs: median of %d, each on a fresh copy flushed and hot in the page "
      "cache (MB = 10^6 bytes)\n",
      options.runs);
  std::printf("%-12s %8s %7s %10s | %8s %10s %7s %8s %10s | %8s %7s %8s %10s | %10s\n", "files",
              "users", "MB", "qualifying", "tool s", "users/s", "MB/s", "peak MiB", "written MB",
              "floor s", "MB/s", "peak MiB", "written MB", "tool/floor");
  for (const Outcome& o : outcomes) {
    const double mb = static_cast<double>(o.file_bytes) / 1e6;
    std::printf(
        "%-12s %8llu %7.1f %10llu | %8.3f %10.0f %7.0f %8.1f %10.1f | %8.3f %7.0f %8.1f %10.1f | "
        "%10.2f\n",
        o.scenario.name.c_str(), static_cast<unsigned long long>(o.users.records), mb,
        static_cast<unsigned long long>(o.users.qualifying), o.tool_seconds,
        static_cast<double>(o.users.records) / o.tool_seconds, mb / o.tool_seconds,
        MiB(o.tool_peak_kib), static_cast<double>(o.tool_written) / 1e6, o.floor_seconds,
        mb / o.floor_seconds, MiB(o.floor_peak_kib), static_cast<double>(o.floor_written) / 1e6,
        o.tool_seconds / o.floor_seconds);
  }
  std::printf("spread (min-max s):");
  for (const Outcome& o : outcomes) {
    std::printf("  %s tool %.3f-%.3f floor %.3f-%.3f", o.scenario.name.c_str(), o.tool_min,
                o.tool_max, o.floor_min, o.floor_max);
  }
  std::printf("\n\nTargets:\n");

  const Outcome& small = outcomes[0];
  const Outcome& large = outcomes[1];
  const Outcome& sparse = outcomes[2];
  const Outcome& real = outcomes[3];
  const Outcome& every = outcomes[4];
  const Outcome& quiet = outcomes[5];
  bool all = true;
  all &= Check(
      large.tool_seconds <= 1.3 * large.floor_seconds,
      Format("1M-user run within 1.3 x the I/O floor: %.3f s / %.3f s = %.2f", large.tool_seconds,
             large.floor_seconds, large.tool_seconds / large.floor_seconds));
  all &=
      Check(real.tool_seconds <= 0.5 * real.floor_seconds,
            Format("a real week (1 user in 20 played) within 0.5 x the floor that rewrites "
                   "every block: %.3f s / %.3f s = %.2f",
                   real.tool_seconds, real.floor_seconds, real.tool_seconds / real.floor_seconds));
  all &= Check(
      every.tool_seconds <= 1.3 * every.floor_seconds,
      Format("every window moving within 1.3 x the floor: %.3f s / %.3f s = %.2f",
             every.tool_seconds, every.floor_seconds, every.tool_seconds / every.floor_seconds));
  std::printf("  [info] a quiet week (1 user in 200 played): %.3f s / %.3f s = %.2f\n",
              quiet.tool_seconds, quiet.floor_seconds, quiet.tool_seconds / quiet.floor_seconds);
  all &= Check(
      MiB(large.tool_peak_kib) < 32.0,
      Format("peak resident memory at 1M users under 32 MiB: %.1f MiB", MiB(large.tool_peak_kib)));
  // Same listed users, ten times the file: under a byte per extra record means no buffer grows
  // with the file (a record-sized share would be 485).
  const double per_record = static_cast<double>(sparse.tool_peak_kib - small.tool_peak_kib) *
                            1024.0 /
                            static_cast<double>(sparse.users.records - small.users.records);
  all &= Check(per_record < 1.0,
               Format("memory does not follow the file: 1M-sparse %.1f MiB vs 100K %.1f MiB, "
                      "%.3f bytes per extra record (< 1)",
                      MiB(sparse.tool_peak_kib), MiB(small.tool_peak_kib), per_record));
  // Same file size, nine times the listed users: a row is 12 bytes; a growing vector briefly
  // holds the old and the new array, so allow four rows' worth.
  const double per_row = static_cast<double>(large.tool_peak_kib - sparse.tool_peak_kib) * 1024.0 /
                         static_cast<double>(large.users.qualifying - sparse.users.qualifying);
  all &= Check(per_row <= 48.0,
               Format("memory grows a few bytes per qualifying user: 1M %.1f MiB vs 1M-sparse "
                      "%.1f MiB, %.1f bytes per extra row (<= 48)",
                      MiB(large.tool_peak_kib), MiB(sparse.tool_peak_kib), per_row));
  all &= Check(
      large.tool_seconds <= 11.0 * small.tool_seconds,
      Format("linear cost: 1M run %.3f s <= 11 x 100K run %.3f s (x %.2f)", large.tool_seconds,
             small.tool_seconds, large.tool_seconds / small.tool_seconds));
  return all ? 0 : 1;
}

}  // namespace
}  // namespace rankwell::bench

int main(int argc, char** argv) {
  rankwell::bench::Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--tool" && has_value) {
      options.tool = argv[++i];
    } else if (arg == "--floor" && has_value) {
      options.floor = argv[++i];
    } else if (arg == "--scratch" && has_value) {
      options.scratch = argv[++i];
    } else if (arg == "--runs" && has_value) {
      options.runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--keep") {
      options.keep = true;
    } else {
      std::fprintf(stderr, "usage: %s --tool PATH --floor PATH --scratch DIR [--runs N] [--keep]\n",
                   argv[0]);
      return 2;
    }
  }
  if (options.tool.empty() || options.floor.empty() || options.scratch.empty()) {
    std::fprintf(stderr, "--tool, --floor and --scratch are required\n");
    return 2;
  }
  // The children run in the game directory, so the programs are named from the root.
  for (std::string* path : {&options.tool, &options.floor, &options.scratch}) {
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
