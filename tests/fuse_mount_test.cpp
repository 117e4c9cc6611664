// The game's files where a DOS game's data directory often lives: an exFAT volume, a FAT32 volume
// and an SMB share, each mounted as an operator would for the game's user (uid and gid 65534) with
// the FUSE drivers that Debian packages (exfat-fuse on a loop device, fusefat, smbnetfs connected
// to an smbd of the test's own on a loopback port). The runs are root's, as the operator's are,
// and take the game user's identity in its directory, which is why every mount lets other users
// in (allow_other).
//
// On each, a week of nights (the first day, the same day again, the next day, AGAIN, FORCE) must
// leave, night after night, every byte, console line and exit status that the same nights leave
// in a local directory of the game's user, and every flush the run makes there must succeed, as
// many as on the local directory. On exFAT and the share a roll of a user file larger than one
// stretch is killed after its first progress mark, and the same command again must finish it,
// while the game reads its other files beside it.
// fusefat gets the nights alone: it reuses inode numbers, and a writer killed on it has been seen
// to leave pages of other files in the file it wrote.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/fake_clock.h"
#include "support/game_dir.h"
#include "support/invariants.h"
#include "support/traced_run.h"

namespace rankwell::testing {
namespace {

const std::string kGameUser = std::to_string(kGameUserId);
// Every command that mounts, formats or serves is cut off after this long: a driver that hangs
// fails the test instead of holding up the suite.
const char* const kCommandSeconds = "60";
constexpr auto kServerStart = std::chrono::seconds(20);

// The program `name` in the system's directories of programs; empty when there is none.
std::string Program(const std::string& name) {
  for (const char* const directory : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) {
    std::string path = std::string(directory) + "/" + name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

// `program` with `arguments` and the environment entries `environment` added, in `directory`,
// bounded in time.
RunResult Command(const std::string& program, const std::vector<std::string>& arguments,
                  const std::vector<std::string>& environment = {},
                  const std::string& directory = "/") {
  std::vector<std::string> command = {kCommandSeconds, "/usr/bin/env"};
  command.insert(command.end(), environment.begin(), environment.end());
  command.push_back(program);
  command.insert(command.end(), arguments.begin(), arguments.end());
  RunOptions options;
  options.program = "/usr/bin/timeout";
  options.now.reset();
  return RunRankwell(directory, command, options);
}

std::string Described(const RunResult& result) {
  std::ostringstream text;
  text << "exit status " << result.exit_status;
  if (result.signal != 0) text << ", signal " << result.signal;
  text << "\n" << result.output << result.error_output;
  return text.str();
}

bool MountedAt(const std::string& path) {
  std::ifstream mounts("/proc/self/mountinfo");
  for (std::string line; std::getline(mounts, line);) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point;
    fields >> id >> parent >> device >> root >> point;
    if (point == path) return true;
  }
  return false;
}

// A port on the loopback interface that nothing listens on now.
int FreeLoopbackPort() {
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = -1;
  if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(socket);
  return port;
}

bool Accepts(int port) {
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool connected =
      ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(socket);
  return connected;
}

// Ends the process group that `leader` leads (a daemon and its children) and waits, bounded, for
// the leader to go.
void EndProcessGroup(pid_t leader) {
  if (leader <= 0) return;
  const int handle = static_cast<int>(::syscall(SYS_pidfd_open, leader, 0));
  ::kill(-leader, SIGTERM);
  if (handle >= 0) {
    pollfd ended{handle, POLLIN, 0};
    if (::poll(&ended, 1, 10000) != 1) ::kill(-leader, SIGKILL);
    ::close(handle);
  }
}

// A volume or share mounted for the game's user, with the game directory on it; everything it
// set up is undone, the last first, however the test ends.
class MountedGame {
 public:
  MountedGame() = default;
  ~MountedGame() {
    for (auto undo = undo_.rbegin(); undo != undo_.rend(); ++undo) (*undo)();
  }
  MountedGame(const MountedGame&) = delete;
  MountedGame& operator=(const MountedGame&) = delete;

  void OnEnd(std::function<void()> undo) { undo_.push_back(std::move(undo)); }
  // Mounts at `mount_point` with `program`, and unmounts at the end; gives why it failed, empty
  // when it worked.
  std::string Mount(const std::string& mount_point, const std::string& program,
                    const std::vector<std::string>& arguments,
                    const std::vector<std::string>& environment = {}) {
    const RunResult mounted = Command(program, arguments, environment);
    if (MountedAt(mount_point)) {
      OnEnd([mount_point] {
        if (Command(Program("umount"), {mount_point}).exit_status != 0)
          Command(Program("umount"), {"-l", mount_point});
      });
    }
    if (mounted.exit_status != 0 || !MountedAt(mount_point))
      return program + " did not mount " + mount_point + ": " + Described(mounted);
    return "";
  }

  std::string game;  // the game directory on the mount

 private:
  std::vector<std::function<void()>> undo_;
};

// Why a mount of this kind cannot be tried here; empty when it can.
std::string Unavailable(const std::vector<std::pair<std::string, std::string>>& programs,
                        bool needs_loop) {
  if (::geteuid() != 0) return "needs root, to mount for the game's user";
  const int fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fuse < 0) return "FUSE is not available here (/dev/fuse cannot be opened)";
  ::close(fuse);
  if (needs_loop && ::access("/dev/loop-control", F_OK) != 0) return "no loop devices here";
  for (const auto& [program, package] : programs) {
    if (Program(program).empty()) {
      std::string why = program + " is not installed (apt-get install ";
      return why.append(package).append(")");
    }
  }
  return "";
}

// A work directory that the game's user can pass through to the mounts in it.
std::string MountPointIn(const TempDir& work, const std::string& name) {
  ::chmod(work.path().c_str(), 0755);
  std::string point = work / name;
  ::mkdir(point.c_str(), 0755);
  return point;
}

std::string SparseImage(const TempDir& work, const std::string& name, off_t size) {
  std::string image = work / name;
  const int file = ::open(image.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  if (file >= 0) {
    if (::ftruncate(file, size) != 0) ::unlink(image.c_str());
    ::close(file);
  }
  return image;
}

// Gives the game directory on it; a failure to set it up is the test's failure.
std::string MountExfat(const TempDir& work, off_t size, MountedGame& mounted) {
  const std::string image = SparseImage(work, "exfat.img", size);
  const RunResult made = Command(Program("mkfs.exfat"), {image});
  if (made.exit_status != 0) return "mkfs.exfat failed: " + Described(made);
  const RunResult attached = Command(Program("losetup"), {"--find", "--show", image});
  if (attached.exit_status != 0) return "losetup failed: " + Described(attached);
  std::string device = attached.output;
  while (!device.empty() && device.back() == '\n') device.pop_back();
  mounted.OnEnd([device] { Command(Program("losetup"), {"--detach", device}); });
  const std::string point = MountPointIn(work, "exfat");
  std::string failure = mounted.Mount(
      point, Program("mount.exfat-fuse"),
      {"-o", "uid=" + kGameUser + ",gid=" + kGameUser + ",umask=022,allow_other", device, point});
  if (!failure.empty()) return failure;
  mounted.game = point + "/GAME";
  if (::mkdir(mounted.game.c_str(), 0755) != 0) return "cannot make " + mounted.game;
  return "";
}

std::string MountFat32(const TempDir& work, MountedGame& mounted) {
  const std::string image = SparseImage(work, "fat32.img", off_t{64} << 20);
  const RunResult made = Command(Program("mkfs.fat"), {"-F", "32", image});
  if (made.exit_status != 0) return "mkfs.fat failed: " + Described(made);
  const std::string point = MountPointIn(work, "fat32");
  // rw+ is fusefat's word for writing without asking.
  std::string failure =
      mounted.Mount(point, Program("fusefat"),
                    {"-o", "rw+,allow_other,uid=" + kGameUser + ",gid=" + kGameUser + ",umask=022",
                     image, point});
  if (!failure.empty()) return failure;
  mounted.game = point + "/GAME";
  if (::mkdir(mounted.game.c_str(), 0755) != 0) return "cannot make " + mounted.game;
  return "";
}

// An smbd of the test's own, serving one share on a loopback port to the game's user (its
// password made with smbpasswd), reached with smbnetfs, whose configuration lives in a home of
// the test's own.
std::string MountShare(const TempDir& work, MountedGame& mounted) {
  const std::string server = work / "smbd";
  const std::string share = work / "share";
  for (const std::string& directory :
       {server, server + "/lock", server + "/state", server + "/cache", server + "/pid",
        server + "/private", server + "/ncalrpc", server + "/log", share}) {
    ::mkdir(directory.c_str(), 0755);
  }
  ::chmod(work.path().c_str(), 0755);
  if (::chown(share.c_str(), kGameUserId, kGameUserId) != 0) return "cannot give away " + share;
  const int port = FreeLoopbackPort();
  if (port <= 0) return "no free loopback port";
  const std::string config = server + "/smb.conf";
  {
    std::ofstream file(config);
    file << "[global]\n"
         << "  server role = standalone server\n"
         << "  smb ports = " << port << "\n"
         << "  interfaces = lo\n  bind interfaces only = yes\n"
         << "  disable netbios = yes\n  load printers = no\n  printcap name = /dev/null\n"
         << "  disable spoolss = yes\n  passdb backend = tdbsam\n"
         << "  lock directory = " << server << "/lock\n"
         << "  state directory = " << server << "/state\n"
         << "  cache directory = " << server << "/cache\n"
         << "  pid directory = " << server << "/pid\n"
         << "  private dir = " << server << "/private\n"
         << "  ncalrpc dir = " << server << "/ncalrpc\n"
         << "  log file = " << server << "/log/%m.log\n"
         << "[game]\n  path = " << share << "\n  read only = no\n";
  }
  {
    // smbpasswd -s reads the new password twice from its input.
    const std::string input = work / "password";
    WriteFileBytes(input, Text("quizet\nquizet\n"));
    const RunResult added = Command("/bin/sh", {"-c", "exec \"$0\" -c \"$1\" -a -s nobody < \"$2\"",
                                                Program("smbpasswd"), config, input});
    if (added.exit_status != 0) return "smbpasswd failed: " + Described(added);
  }
  const RunResult started = Command(Program("smbd"), {"-D", "-s", config});
  if (started.exit_status != 0) return "smbd did not start: " + Described(started);
  // smbd -D leads a session of its own, and its children end with it. Its pid file is read at the
  // end: the daemon that the command leaves behind writes it only after the command ends.
  mounted.OnEnd([server] {
    std::ifstream pid_file(server + "/pid/smbd.pid");
    pid_t pid = 0;
    pid_file >> pid;
    EndProcessGroup(pid);
  });
  const auto deadline = std::chrono::steady_clock::now() + kServerStart;
  while (!Accepts(port)) {
    if (std::chrono::steady_clock::now() > deadline)
      return "smbd did not listen on port " + std::to_string(port) + " within 20 s";
    ::poll(nullptr, 0, 20);
  }

  const std::string home = work / "home";
  ::mkdir(home.c_str(), 0700);
  ::mkdir((home + "/.smb").c_str(), 0700);
  // The client's own settings, so that the machine's smb.conf plays no part.
  WriteFileBytes(home + "/.smb/smb.conf", Text("[global]\n"));
  WriteFileBytes(home + "/.smb/smbnetfs.conf",
                 Text("smb_query_browsers \"false\"\nuse_libsecret \"false\"\n"
                      "include \"smbnetfs.auth\"\n"));
  WriteFileBytes(home + "/.smb/smbnetfs.auth", Text("auth \"nobody\" \"quizet\"\n"));
  ::chmod((home + "/.smb/smbnetfs.auth").c_str(), 0600);
  const std::string point = MountPointIn(work, "smb");
  std::string failure = mounted.Mount(
      point, Program("smbnetfs"),
      {point, "-o", "allow_other,uid=" + kGameUser + ",gid=" + kGameUser + ",umask=022"},
      {"HOME=" + home});
  if (!failure.empty()) return failure;
  // smbnetfs names a host on another port as host:port.
  mounted.game = point + "/127.0.0.1:" + std::to_string(port) + "/game";
  struct stat status {};
  if (::stat(mounted.game.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
    return "the share is not found at " + mounted.game;
  return "";
}

struct MountKind {
  const char* name;
  std::vector<std::pair<std::string, std::string>> programs;  // and the package of each
  bool needs_loop = false;
  // Sets it up for a user file of about `user_file_bytes`.
  std::function<std::string(const TempDir&, std::uint64_t, MountedGame&)> mount;
};

// gtest names the case by it, instead of dumping its bytes.
void PrintTo(const MountKind& kind, std::ostream* stream) {
  *stream << kind.name;
}

const std::vector<std::pair<std::string, std::string>> kCommon = {{"mount", "mount"},
                                                                  {"umount", "mount"}};

MountKind Exfat() {
  return {"Exfat",
          {{"mount.exfat-fuse", "exfat-fuse"}, {"mkfs.exfat", "exfatprogs"}, {"losetup", "mount"}},
          true,
          [](const TempDir& work, std::uint64_t bytes, MountedGame& mounted) {
            return MountExfat(work, static_cast<off_t>(bytes * 2 + (std::uint64_t{32} << 20)),
                              mounted);
          }};
}
MountKind Fat32() {
  return {"Fat32",
          {{"fusefat", "fusefat"}, {"mkfs.fat", "dosfstools"}},
          false,
          [](const TempDir& work, std::uint64_t, MountedGame& mounted) {
            return MountFat32(work, mounted);
          }};
}
MountKind Share() {
  return {"SmbShare",
          {{"smbd", "samba"}, {"smbpasswd", "samba"}, {"smbnetfs", "smbnetfs"}},
          false,
          [](const TempDir& work, std::uint64_t, MountedGame& mounted) {
            return MountShare(work, mounted);
          }};
}

std::string WhyNot(const MountKind& kind) {
  std::vector<std::pair<std::string, std::string>> programs = kCommon;
  programs.insert(programs.end(), kind.programs.begin(), kind.programs.end());
  return Unavailable(programs, kind.needs_loop);
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1)) {
    text.replace(at, from.size(), to);
    at += to.size() - 1;
  }
  return text;
}

// --- the flushes of a run --------------------------------------------------------------------

struct Flushes {
  unsigned made = 0;
  std::vector<std::string> failed;  // as strace showed them
};

// The fsync and fdatasync calls of a run traced into `directory`/`name` (on one thread) or
// `directory`/`name`.* (with -ff, on every thread).
Flushes FlushesIn(const std::string& directory, const std::string& name) {
  Flushes flushes;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    const std::string file = entry.path().filename().string();
    if (file != name && file.rfind(name + ".", 0) != 0) continue;
    std::ifstream log(entry.path());
    for (std::string line; std::getline(log, line);) {
      if (line.rfind("fsync(", 0) != 0 && line.rfind("fdatasync(", 0) != 0) continue;
      ++flushes.made;
      if (line.size() < 4 || line.compare(line.size() - 4, 4, " = 0") != 0)
        flushes.failed.push_back(line);
    }
  }
  return flushes;
}

// The fixed-clock tool run at `now` on all its threads as it ships, under strace recording its
// flushes into `logs`/`name`.*; without strace, a plain run.
RunResult RunCountingFlushes(const std::string& directory, const platform::LocalTime& now,
                             const std::vector<std::string>& arguments, const std::string& logs,
                             const std::string& name, bool traced) {
  if (!traced) return RunAt(directory, now, arguments);
  const char* const sanitizer_options = std::getenv("ASAN_OPTIONS");
  std::vector<std::string> command = {
      "-ff", "-qq", "-e", "trace=fsync,fdatasync", "-e", "signal=none", "-o", logs + "/" + name,
      // LeakSanitizer cannot work under a tracer.
      "-E",
      std::string("ASAN_OPTIONS=") +
          (sanitizer_options != nullptr ? std::string(sanitizer_options) + ":" : "") +
          "detect_leaks=0",
      "--", FixedClockBinary()};
  command.insert(command.end(), arguments.begin(), arguments.end());
  RunOptions options = At(now);
  options.program = kStrace;
  return RunRankwell(directory, command, options);
}

// The game on other machines reading its files through the mount, each in a loop of its own,
// from construction to destruction. It keeps the share's client busy, which then lets go of the
// files that a run closes later than it would on its own: the removal of a file that the run has
// just closed is refused as busy until then, as it is on a loaded machine.
class ReadersBeside {
 public:
  ReadersBeside(const std::string& directory, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      std::string path = directory;
      path.append("/").append(name);
      readers_.emplace_back([this, path = std::move(path)] {
        while (!stop_) {
          const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
          if (file < 0) return;
          char byte = 0;
          const bool read = ::read(file, &byte, 1) >= 0;
          ::close(file);
          if (!read) return;
        }
      });
    }
  }
  ~ReadersBeside() {
    stop_ = true;
    for (std::thread& reader : readers_) reader.join();
  }
  ReadersBeside(const ReadersBeside&) = delete;
  ReadersBeside& operator=(const ReadersBeside&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> readers_;
};

// --- the nights --------------------------------------------------------------------------------

struct Night {
  const char* what;
  platform::LocalTime now;
  std::vector<std::string> arguments;
};

const std::vector<Night> kNights = {
    {"the first day", kTestNow, {}},
    {"the same day again", {2026, 3, 14, 9, 30, 0}, {}},
    {"the next day", {2026, 3, 15, 0, 5, 0}, {}},
    {"AGAIN", {2026, 3, 15, 8, 0, 0}, {"AGAIN"}},
    {"FORCE", {2026, 3, 15, 9, 0, 0}, {"FORCE"}},
};

void SetUpNightsGame(const std::string& directory) {
  WriteFileBytes(directory + "/Quizet.Cfg", SettingsRecord(30));
  WriteFileBytes(directory + "/Quizet.usr", UserFile(UsersOverTwoBlocks(0)));
}

class FuseMount : public ::testing::TestWithParam<MountKind> {};

TEST_P(FuseMount, EveryNightLeavesWhatItLeavesInALocalDirectory) {
  const MountKind& kind = GetParam();
  if (const std::string why = WhyNot(kind); !why.empty()) GTEST_SKIP() << why;
  const bool traced = StraceUnavailable().empty();
  if (!traced) std::cout << "strace cannot trace here: the flushes are not counted\n";

  TempDir local;
  TempDir logs;
  TempDir work;
  MountedGame mounted;
  std::string failure = kind.mount(work, 0, mounted);
  ASSERT_EQ(failure, "") << "could not set up the " << kind.name << " mount";
  SetUpNightsGame(mounted.game);
  SetUpNightsGame(local.path());
  GiveDirectory(local, DirectoryOwner::kGameUser);

  int night_number = 0;
  for (const Night& night : kNights) {
    SCOPED_TRACE(std::string(kind.name) + ", " + night.what);
    ++night_number;
    const std::string name = "night" + std::to_string(night_number);
    const RunResult there = RunCountingFlushes(mounted.game, night.now, night.arguments,
                                               logs.path(), name + "-mount", traced);
    const RunResult here = RunCountingFlushes(local.path(), night.now, night.arguments, logs.path(),
                                              name + "-local", traced);
    EXPECT_EQ(here.exit_status, 0) << Described(here);
    EXPECT_EQ(there.exit_status, here.exit_status) << Described(there);
    EXPECT_EQ(Replaced(there.output, mounted.game, "GAME"),
              Replaced(here.output, local.path(), "GAME"));
    EXPECT_EQ(Replaced(there.error_output, mounted.game, "GAME"),
              Replaced(here.error_output, local.path(), "GAME"));
    const DirectorySnapshot expected = local.Snapshot();
    const DirectorySnapshot actual = SnapshotOf(mounted.game);
    EXPECT_TRUE(actual == expected)
        << "the files differ from the local directory's:"
        << Joined(DifferencesFromCompleteRun(expected, actual, {night.now}));
    if (traced) {
      const Flushes on_mount = FlushesIn(logs.path(), name + "-mount");
      const Flushes on_local = FlushesIn(logs.path(), name + "-local");
      EXPECT_EQ(on_mount.failed, std::vector<std::string>{}) << "flushes failed on the mount";
      EXPECT_EQ(on_mount.made, on_local.made) << "flushes on the mount and on a local directory";
      std::cout << kind.name << ", " << night.what << ": " << on_mount.made << " flushes, "
                << on_mount.failed.size() << " failed\n";
    }
    if (::testing::Test::HasFailure()) break;
  }
  // The nights must have listed someone and rolled, or the comparison proves little.
  const DirectorySnapshot last = local.Snapshot();
  EXPECT_EQ(last.count("WEEKLY.DAT"), 1u);
  EXPECT_FALSE(last.at("Quizet.usr") == UserFile(UsersOverTwoBlocks(0)));
}

// --- a roll killed past its first progress mark ----------------------------------------------

const char* const kRollRecord = "RANKWELL.DAY";
constexpr platform::LocalTime kYesterday{2026, 3, 13, 0, 5, 0};
constexpr platform::LocalTime kLater{2026, 3, 14, 0, 40, 0};

void SetUpKillGame(const std::string& directory, const Bytes& users) {
  for (const auto& [name, bytes] : SnapshotOf(directory))
    ::unlink((directory + '/' += name).c_str());
  WriteFileBytes(directory + "/Quizet.Cfg", SettingsRecord(12));
  WriteFileBytes(directory + "/Quizet.usr", users);
  WriteFileBytes(directory + "/WEEKLY.DAT", WeeklyEntryRecord("Last week", 9, 9));
  WriteFileBytes(directory + "/" + kRollRecord, RollRecordFile(7, kYesterday));
}

class FuseMountKill : public ::testing::TestWithParam<MountKind> {};

TEST_P(FuseMountKill, ARollOfMoreThanAStretchKilledPastItsMarkIsFinishedByTheSameCommand) {
  const MountKind& kind = GetParam();
  if (const std::string why = WhyNot(kind); !why.empty()) GTEST_SKIP() << why;
  if (const std::string why = StraceUnavailable(); !why.empty()) GTEST_SKIP() << why;

  const Bytes users = UserFile(UsersPastAStretch());
  ASSERT_GT(users.size(), std::uint64_t{64} << 20);
  TempDir local;
  TempDir logs;
  TempDir work;
  MountedGame mounted;
  std::string failure = kind.mount(work, users.size(), mounted);
  ASSERT_EQ(failure, "") << "could not set up the " << kind.name << " mount";

  // One complete run in each, traced on its one thread: its writes to the user file, and its
  // flushes, which must be made on the mount as they are on a local directory.
  SetUpKillGame(local.path(), users);
  GiveDirectory(local, DirectoryOwner::kGameUser);
  const RunResult local_run =
      RunAt(local.path(), kTestNow, {}, {"-y", "-qq", "-e", "signal=none", "-o", logs / "local"});
  ASSERT_EQ(local_run.exit_status, 0) << Described(local_run);
  SetUpKillGame(mounted.game, users);
  const RunResult clean =
      RunAt(mounted.game, kTestNow, {}, {"-y", "-qq", "-e", "signal=none", "-o", logs / "mount"});
  ASSERT_EQ(clean.exit_status, 0) << Described(clean);
  const DirectorySnapshot complete = SnapshotOf(mounted.game);
  EXPECT_TRUE(complete == local.Snapshot()) << "the complete run differs from a local one's";
  EXPECT_TRUE(complete.at("Quizet.usr") == RolledUserFile(users));
  const Flushes local_flushes = FlushesIn(logs.path(), "local");
  const Flushes mount_flushes = FlushesIn(logs.path(), "mount");
  EXPECT_EQ(mount_flushes.failed, std::vector<std::string>{});
  EXPECT_EQ(mount_flushes.made, local_flushes.made);

  const Bytes log = ReadFileBytes(logs / "mount");
  std::vector<unsigned> roll_writes;
  for (const TracedCall& call :
       GameFileCalls(std::string(log.begin(), log.end()), ResolvedPath(mounted.game))) {
    if (call.name == "pwrite64" && call.line.find("/Quizet.usr>") != std::string::npos)
      roll_writes.push_back(call.ordinal);
  }
  ASSERT_GE(roll_writes.size(), 2u) << "the roll is written in one piece";

  // The last write to the user file comes after the first stretch's mark.
  SetUpKillGame(mounted.game, users);
  const DirectorySnapshot before = SnapshotOf(mounted.game);
  const RunResult killed =
      RunAt(mounted.game, kTestNow, {},
            {"-qq", "-o", "/dev/null", "-e",
             "inject=pwrite64:signal=SIGKILL:when=" + std::to_string(roll_writes.back())});
  ASSERT_EQ(killed.signal, SIGKILL) << Described(killed);
  const DirectorySnapshot after_kill = SnapshotOf(mounted.game);
  const std::optional<platform::FileIdentity> in_place =
      FileIdentityOf(mounted.game + "/Quizet.usr");
  EXPECT_TRUE(CheckInvariants(before, after_kill, {},
                              {killed.exit_status, killed.signal, killed.output, true, kTestNow},
                              {in_place, in_place})
                  .empty());
  ASSERT_EQ(after_kill.count("RANKWELL.JNL"), 1u) << "no journal left by a kill in the roll";
  EXPECT_FALSE(after_kill.at("Quizet.usr") == users ||
               after_kill.at("Quizet.usr") == RolledUserFile(users))
      << "the kill did not fall in the roll";
  EXPECT_GT(ReferenceRecovery(after_kill.at("RANKWELL.JNL"), after_kill.at("Quizet.usr"), in_place)
                .rolled_below,
            0u)
      << "the kill fell before the first progress mark";

  // The same command again removes the files that it closes (the journal, the killed run's
  // working file) while the game reads beside it.
  RunResult again;
  {
    const ReadersBeside game(mounted.game, {"Quizet.Cfg", "WEEKLY.DAT", "Quizet.DAT"});
    again = RunAt(mounted.game, kLater, {});
  }
  EXPECT_EQ(again.exit_status, 0) << Described(again);
  EXPECT_NE(again.output.find("Finishing the last roll-over...Done!\n"), std::string::npos)
      << again.output;
  const DirectorySnapshot after = SnapshotOf(mounted.game);
  const auto problems = CheckInvariants(
      after_kill, after, {}, {again.exit_status, again.signal, again.output, false, kLater},
      {in_place, FileIdentityOf(mounted.game + "/Quizet.usr")});
  EXPECT_TRUE(problems.empty()) << Joined(problems) << "\nconsole: " << again.output;
  const auto differences = DifferencesFromCompleteRun(complete, after, {kTestNow, kLater});
  EXPECT_TRUE(differences.empty()) << "the same command again left" << Joined(differences);
  std::cout << kind.name << ": a roll of " << users.size() << " bytes killed at write "
            << roll_writes.back() << " of the user file and finished; " << mount_flushes.made
            << " flushes in a complete run, all succeeded\n";
}

std::string NameOf(const ::testing::TestParamInfo<MountKind>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(On, FuseMount, ::testing::Values(Exfat(), Fat32(), Share()), NameOf);
INSTANTIATE_TEST_SUITE_P(On, FuseMountKill, ::testing::Values(Exfat(), Share()), NameOf);

}  // namespace
}  // namespace rankwell::testing
