#include "support/game_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace rankwell::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "rankwell-test-XXXXXX").string();
  // mkdtemp replaces the X characters inside the string's own buffer, so `pattern` holds the real
  // name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // As the system names it to a process working there, links on the way resolved.
  path_ = std::filesystem::canonical(pattern).string();
}

TempDir::~TempDir() {
  // The overloads that take an error code report a failure there instead of throwing a filesystem
  // error, which must not leave a destructor.
  std::error_code ignored;
  // Entries a test made read-only or unreadable must not keep the directory from going.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void TempDir::Write(const std::string& name, const Bytes& content) const {
  WriteFileBytes(*this / name, content);
}

Bytes TempDir::Read(const std::string& name) const {
  return ReadFileBytes(*this / name);
}

bool TempDir::Exists(const std::string& name) const {
  struct stat status {};
  // lstat looks at the entry itself, so a link whose target is missing still exists here.
  return ::lstat((*this / name).c_str(), &status) == 0;
}

std::map<std::string, Bytes> TempDir::Snapshot() const {
  return SnapshotOf(path_);
}

std::optional<platform::FileIdentity> FileIdentityOf(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return platform::FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                                static_cast<std::uint64_t>(status.st_ino)};
}

std::map<std::string, Bytes> SnapshotOf(const std::string& directory) {
  std::map<std::string, Bytes> entries;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    // Links are sorted out first because is_regular_file follows them: a link to a file would
    // otherwise be recorded with that file's bytes. A link to "a.dat" becomes "->a.dat".
    if (entry.is_symlink()) {
      const std::string target = std::filesystem::read_symlink(entry.path()).string();
      entries[name] = Bytes(target.begin(), target.end());
      entries[name].insert(entries[name].begin(), {'-', '>'});
    } else if (entry.is_regular_file()) {
      entries[name] = ReadFileBytes(entry.path().string());
    } else {
      entries[name] = Bytes{'<', 'd', 'i', 'r', '>'};
    }
  }
  return entries;
}

std::vector<DirectoryOwner> DirectoryOwnersToTry() {
  // Giving files to another user takes root's rights, so other runners get the one case they can
  // set up.
  if (::geteuid() != 0) return {DirectoryOwner::kRunner};
  return {DirectoryOwner::kRunner, DirectoryOwner::kGameUser};
}

std::string DescribeOwner(DirectoryOwner owner) {
  return owner == DirectoryOwner::kRunner ? "in the runner's own directory"
                                          : "in a directory of the game's user";
}

void GiveDirectory(const TempDir& dir, DirectoryOwner owner) {
  if (owner == DirectoryOwner::kRunner) return;
  // Goes one level deep: entries inside a subdirectory keep their owner.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    if (::lchown(entry.path().c_str(), kGameUserId, kGameUserId) != 0) {
      throw std::runtime_error("cannot give away " + entry.path().string());
    }
  }
  // mkdtemp makes the directory 0700; 0755 also lets users other than its new owner enter and list
  // it.
  if (::chown(dir.path().c_str(), kGameUserId, kGameUserId) != 0 ||
      ::chmod(dir.path().c_str(), 0755) != 0) {
    throw std::runtime_error("cannot give away " + dir.path());
  }
}

std::vector<std::string> EntriesNotOwnedBy(const TempDir& dir, std::uint32_t user) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    struct stat status {};
    // An entry that cannot be inspected is listed as well. The one number is compared with both
    // uid and gid, which suits kGameUserId.
    if (::lstat(entry.path().c_str(), &status) != 0 || status.st_uid != user ||
        status.st_gid != user) {
      names.push_back(entry.path().filename().string());
    }
  }
  return names;
}

void WriteFileBytes(const std::string& path, const Bytes& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(content.data()),
            static_cast<std::streamsize>(content.size()));
  // Catches a failed open too, since writing to a stream that did not open leaves it failed.
  if (!out) throw std::runtime_error("cannot write " + path);
}

Bytes ReadFileBytes(const std::string& path) {
  // In one piece: snapshots read large user files many times, and a byte-wise stream would make
  // that the bulk of a test under a sanitizer.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw std::runtime_error("cannot read " + path);
  // The stream was opened at its end, so the position is the file's size; seekg then goes back for
  // the read.
  Bytes bytes(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Keeps what was really read, should the file have become shorter since its size was taken.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

std::string RankwellBinary() {
  // The environment can name another binary at run time; otherwise the path set at build time
  // holds.
  if (const char* path = std::getenv("RANKWELL_BINARY")) return path;
  return RANKWELL_BINARY_PATH;
}

std::string FixedClockBinary() {
  return RANKWELL_FIXED_CLOCK_BINARY_PATH;
}

namespace {

// A pseudo-terminal whose slave side passes bytes through untouched (no "\n" to "\r\n").
void OpenRawTerminal(int& master, int& slave) {
  master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  // The slave side can be opened only after the master has been granted and unlocked.
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  const char* slave_name = ::ptsname(master);
  if (slave_name == nullptr) throw std::runtime_error("ptsname");
  slave = ::open(slave_name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) throw std::runtime_error("cannot open the terminal's slave side");
  termios mode{};
  if (::tcgetattr(slave, &mode) != 0) throw std::runtime_error("tcgetattr");
  ::cfmakeraw(&mode);
  if (::tcsetattr(slave, TCSANOW, &mode) != 0) throw std::runtime_error("tcsetattr");
}

// The path of a copy of `binary` that any user can run. An unprivileged run would otherwise fail
// when the build tree lies below a directory that only its owner may enter (a home directory,
// say). One copy per binary and test program, removed when the program ends.
std::string ReachableByAnyone(const std::string& binary) {
  struct Copies {
    std::map<std::string, std::string> by_binary;
    std::vector<std::string> directories;
    ~Copies() {
      std::error_code ignored;
      for (const std::string& directory : directories)
        std::filesystem::remove_all(directory, ignored);
    }
  };
  // Static, so the copies are shared by all runs of the test program and its destructor removes
  // them at normal exit.
  static Copies copies;
  const auto found = copies.by_binary.find(binary);
  if (found != copies.by_binary.end()) return found->second;
  std::string directory =
      (std::filesystem::temp_directory_path() / "rankwell-binary-XXXXXX").string();
  if (::mkdtemp(directory.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // Noted before the copy is made, so the directory is removed even if a later step throws.
  copies.directories.push_back(directory);
  namespace fs = std::filesystem;
  const fs::perms everyone_may_run = fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec;
  fs::permissions(directory, everyone_may_run);
  const std::string copy = directory + "/" + fs::path(binary).filename().string();
  fs::copy_file(binary, copy);
  fs::permissions(copy, everyone_may_run);
  // Recorded last, so that a copy that failed halfway is not handed out by the next call.
  copies.by_binary[binary] = copy;
  return copy;
}

}  // namespace

// Works in three stages: make the outputs, build the argument and environment arrays, then fork.
// Everything that needs allocation or may throw comes before the fork, as the child can report
// trouble only by its exit status.
RunningTool::RunningTool(const std::string& directory, const std::vector<std::string>& arguments,
                         const RunOptions& options, ConsoleKind console) {
  // Close-on-exec, so that the tool holds only the copies made for it below.
  int output_pipe[2] = {-1, -1};
  int error_pipe[2] = {-1, -1};
  if (::pipe2(error_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  if (console == ConsoleKind::kTerminal) {
    OpenRawTerminal(output_pipe[0], output_pipe[1]);
  } else if (::pipe2(output_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe");
  }
  std::vector<std::string> command;
  // Only root may change its identity, and only root needs to.
  const bool change_user = options.as_nobody && ::geteuid() == 0;
  if (change_user) {
    // setpriv changes the identity and then executes the words after its options in the same
    // process, so pid_ is still the tool's own.
    command = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
  // A named program wins over the clock. As `now` defaults to kTestNow, plain options run the
  // fixed-clock binary; the ordinary one needs `now` emptied.
  const std::string program = !options.program.empty() ? options.program
                              : options.now            ? FixedClockBinary()
                                                       : RankwellBinary();
  command.push_back(change_user ? ReachableByAnyone(program) : program);
  command.insert(command.end(), arguments.begin(), arguments.end());
  // The pointers lead into the strings of `command`, which must not change or go away before
  // execve. The same holds for `envp` and `environment`.
  std::vector<char*> argv;
  argv.reserve(command.size() + 1);
  for (std::string& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);
  // The environment is made before the fork: the child only executes.
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    // 18 is the length of "RANKWELL_TEST_NOW=". An inherited setting is dropped, so a run sees the
    // moment from its options or none.
    if (std::strncmp(*entry, "RANKWELL_TEST_NOW=", 18) != 0) environment.emplace_back(*entry);
  }
  if (options.now) environment.push_back("RANKWELL_TEST_NOW=" + FormatLocalTime(*options.now));
  std::vector<char*> envp;
  envp.reserve(environment.size() + 1);
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    ::dup2(output_pipe[1], STDOUT_FILENO);
    ::dup2(error_pipe[1], STDERR_FILENO);
    // The tool reads an immediate end of input instead of waiting on the runner's terminal.
    const int null_input = ::open("/dev/null", O_RDONLY);
    if (null_input >= 0) ::dup2(null_input, STDIN_FILENO);
    // Start from the default signal dispositions, whatever the test runner set.
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
      // Ignored signals and the signal mask survive execve, so both are reset here. SIGKILL and
      // SIGSTOP are left out because their handling cannot be changed.
      if (signal_number != SIGKILL && signal_number != SIGSTOP) ::signal(signal_number, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (options.file_size_limit) {
      // Sets the soft and the hard limit alike.
      const rlimit limit{*options.file_size_limit, *options.file_size_limit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.umask) ::umask(*options.umask);
    // Status 126 means that the directory could not be entered, 127 that the program could not be
    // executed. _exit skips the exit handlers and buffered output copied from the test runner.
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  // Only the child keeps the writing ends, so that their end is the end of its output.
  ::close(output_pipe[1]);
  ::close(error_pipe[1]);
  output_fd_ = output_pipe[0];
  error_fd_ = error_pipe[0];
}

RunningTool::~RunningTool() {
  // After Wait the number may already belong to another process, so only an unreaped child is
  // killed.
  if (!waited_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    Wait();
  }
}

void RunningTool::Signal(int signal_number) const {
  ::kill(pid_, signal_number);
}

bool RunningTool::HasExited() const {
  siginfo_t info{};
  // With WNOHANG a child that still runs leaves si_pid at 0. WNOWAIT keeps an ended one for wait4
  // in Wait.
  info.si_pid = 0;
  ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
  return info.si_pid == pid_;
}

bool RunningTool::Pump(std::chrono::milliseconds timeout) {
  if (output_fd_ < 0 && error_fd_ < 0) return false;
  // Both together, so that neither pipe can fill up and stall the child.
  pollfd fds[2] = {{output_fd_, POLLIN, 0}, {error_fd_, POLLIN, 0}};
  std::string* sinks[2] = {&output_, &error_output_};
  int* owners[2] = {&output_fd_, &error_fd_};
  // An interrupted poll returns true so that the caller tries again; any other failure ends the
  // pumping. A timeout is no failure and falls through with nothing to read.
  if (::poll(fds, 2, static_cast<int>(timeout.count())) < 0) return errno == EINTR;
  for (int i = 0; i < 2; ++i) {
    // poll skips negative descriptors, so an output already closed does no harm. A hang-up also
    // sets revents, and the read below then finds the end.
    if (fds[i].fd < 0 || fds[i].revents == 0) continue;
    char buffer[4096];
    // One read of at most 4096 bytes per output and call; a longer text, say 10000 bytes, takes
    // several calls.
    const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
    if (got > 0) {
      sinks[i]->append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      // End of a pipe, or EIO from a terminal whose last user has gone: all has been read.
      ::close(fds[i].fd);
      *owners[i] = -1;
    }
  }
  return output_fd_ >= 0 || error_fd_ >= 0;
}

RunResult RunningTool::Wait() {
  // Both outputs are drained before the child is waited for: a child blocked on a full pipe would
  // never exit. The timeout of -1 waits without limit.
  while (Pump(std::chrono::milliseconds(-1))) {
  }
  RunResult result;
  int status = 0;
  rusage usage{};
  while (::wait4(pid_, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  waited_ = true;
  result.peak_resident_kib = usage.ru_maxrss;
  // An exit with status 3 gives exit_status 3 and signal 0; a death by SIGKILL leaves exit_status
  // at -1 and sets signal to 9.
  if (WIFEXITED(status)) {
    result.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  result.output = output_;
  result.error_output = error_output_;
  return result;
}

RunResult RunRankwell(const std::string& directory, const std::vector<std::string>& arguments,
                      const RunOptions& options) {
  RunningTool tool(directory, arguments, options);
  return tool.Wait();
}

std::uint32_t ActingUser(const RunOptions& options) {
  return options.as_nobody && ::geteuid() == 0 ? kGameUserId : ::geteuid();
}

std::uint32_t ActingGroup(const RunOptions& options) {
  return options.as_nobody && ::geteuid() == 0 ? kGameUserId : ::getegid();
}

namespace {

std::string UserNameOf(std::uint32_t user) {
  const passwd* entry = ::getpwuid(user);
  return entry == nullptr ? std::string() : entry->pw_name;
}

std::string GroupNameOf(std::uint32_t group) {
  const struct group* entry = ::getgrgid(group);
  return entry == nullptr ? std::string() : entry->gr_name;
}

}  // namespace

std::string UserAndGroupWords(std::uint32_t user, std::uint32_t group) {
  const std::string uid = "uid " + std::to_string(user);
  const std::string gid = "gid " + std::to_string(group);
  const std::string user_name = UserNameOf(user);
  const std::string group_name = GroupNameOf(group);
  return (user_name.empty() ? uid : user_name + " (" + uid + ")") + " and " +
         (group_name.empty() ? gid : "group " + group_name + " (" + gid + ")");
}

std::string ChownOwner(std::uint32_t user, std::uint32_t group) {
  const std::string user_name = UserNameOf(user);
  const std::string group_name = GroupNameOf(group);
  return (user_name.empty() ? std::to_string(user) : user_name) + ":" +
         (group_name.empty() ? std::to_string(group) : group_name);
}

}  // namespace rankwell::testing
