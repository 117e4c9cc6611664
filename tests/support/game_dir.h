// Test support: a scratch game directory and a runner for the built binary.
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/file.h"
#include "support/game_records.h"

namespace rankwell::testing {

// A fresh directory under the system's temporary directory, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Absolute, with no link on the way: as a process working in it names it.
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  void Write(const std::string& name, const Bytes& content) const;
  Bytes Read(const std::string& name) const;
  bool Exists(const std::string& name) const;  // as the directory spells it, links not followed
  // SnapshotOf this directory.
  std::map<std::string, Bytes> Snapshot() const;

 private:
  std::string path_;
};

// Who owns a game directory that a test runs the tool in. Operators run the tool as root in a
// directory of the game's own user (uid and gid 65534 here), whose identity the run then takes.
enum class DirectoryOwner {
  kRunner,    // the test's own user, as a fresh TempDir is
  kGameUser,  // the game's user, with the directory 0755 and every entry given to that user too
};
constexpr std::uint32_t kGameUserId = 65534;

// The owners a test can give its directories: the game's user only when the test runs as root.
std::vector<DirectoryOwner> DirectoryOwnersToTry();
std::string DescribeOwner(DirectoryOwner owner);
// Gives the directory and every entry in it (a link as the link) to `owner`.
void GiveDirectory(const TempDir& dir, DirectoryOwner owner);
// Every entry's name whose owner or group is not `user`.
std::vector<std::string> EntriesNotOwnedBy(const TempDir& dir, std::uint32_t user);

void WriteFileBytes(const std::string& path, const Bytes& content);
Bytes ReadFileBytes(const std::string& path);

// Every entry's name with a regular file's bytes, "<dir>" for a directory (or any other kind) and
// "->" followed by the target for a symbolic link.
std::map<std::string, Bytes> SnapshotOf(const std::string& directory);
// The identity that the file at `path` gives once open (File::Identify): its device and file
// number. Nothing when it is not there.
std::optional<platform::FileIdentity> FileIdentityOf(const std::string& path);

// --- running the binary ------------------------------------------------------------------------

struct RunOptions {
  // As an unprivileged user, for whom permission bits count: under root, setpriv to uid/gid
  // 65534; otherwise the tests' own user, who is unprivileged already.
  bool as_nobody = false;
  std::optional<std::uint64_t> file_size_limit;  // RLIMIT_FSIZE in bytes
  std::string program;          // the binary to run; empty means the rankwell binary
  std::optional<mode_t> umask;  // the child's umask; the test runner's own when empty
  // The moment the run's clock shows: with it, the run is rankwell-fixed-clock (unless `program`
  // names another binary) with RANKWELL_TEST_NOW set to it, so that what a run records of its day
  // never depends on the real date. Without it, the tool as it ships, on the real clock.
  std::optional<platform::LocalTime> now = kTestNow;
};

// A run of rankwell-fixed-clock at the moment `now`.
inline RunOptions At(const platform::LocalTime& now) {
  RunOptions options;
  options.now = now;
  return options;
}

// A run as an unprivileged user (uid/gid 65534 under root).
inline RunOptions AsNobody() {
  RunOptions options;
  options.as_nobody = true;
  return options;
}

// Whom a run with `options` acts as, until it takes another's identity: the game's user for a run
// as nobody under root, else the tests' own user and group.
std::uint32_t ActingUser(const RunOptions& options);
std::uint32_t ActingGroup(const RunOptions& options);
// A user and group as the words of a refusal name them, with the names this system gives them:
// "nobody (uid 65534) and group nogroup (gid 65534)", "uid 4321 and gid 4321".
std::string UserAndGroupWords(std::uint32_t user, std::uint32_t group);
// The same as chown takes them: "nobody:nogroup", "4321:4321".
std::string ChownOwner(std::uint32_t user, std::uint32_t group);

struct RunResult {
  int exit_status = -1;  // -1 when the process died of a signal
  int signal = 0;
  std::string output;  // everything written to standard output
  std::string error_output;
  long peak_resident_kib = 0;  // the child's ru_maxrss, which counts what it had at the fork too
};

// Path of the built tool.
std::string RankwellBinary();
// Path of the built tool whose clock shows the moment in RANKWELL_TEST_NOW.
std::string FixedClockBinary();

RunResult RunRankwell(const std::string& directory, const std::vector<std::string>& arguments,
                      const RunOptions& options = {});

enum class ConsoleKind {
  kPipe,      // standard output is a pipe, as under a scheduled job
  kTerminal,  // standard output is a pseudo-terminal in raw mode, so bytes arrive unchanged
};

// For tests that act while the tool runs: start it, then Wait (or signal it first).
class RunningTool {
 public:
  RunningTool(const std::string& directory, const std::vector<std::string>& arguments,
              const RunOptions& options = {}, ConsoleKind console = ConsoleKind::kPipe);
  ~RunningTool();  // kills and reaps a tool that is still running
  RunningTool(const RunningTool&) = delete;
  RunningTool& operator=(const RunningTool&) = delete;

  pid_t pid() const { return pid_; }
  void Signal(int signal_number) const;
  // True once the process has ended (does not reap it).
  bool HasExited() const;
  // Reads the rest of both outputs and reaps the process.
  RunResult Wait();

 protected:
  // Reads what is available within `timeout`; false once neither output can deliver any more.
  bool Pump(std::chrono::milliseconds timeout);
  // Everything read from standard output so far.
  const std::string& output_so_far() const { return output_; }
  bool output_ended() const { return output_fd_ < 0; }

 private:
  pid_t pid_ = -1;
  int output_fd_ = -1;
  int error_fd_ = -1;
  bool waited_ = false;
  std::string output_;
  std::string error_output_;
};

}  // namespace rankwell::testing
