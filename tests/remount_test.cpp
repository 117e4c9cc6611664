// A roll killed halfway, then its directory found again where the user file has another identity:
// the file system attached again under another device number (as after a reboot with LVM or
// device-mapper, a USB disk, NFS), or the directory copied with `cp -a`. The next run, the same
// command again, must finish that roll: every record rolled exactly once, and nothing else.
//
// The kill is exact: strace kills the test-only fixed-clock build of the tool (`-e
// inject=pwrite64:signal=SIGKILL:when=N`) at the write to the user file halfway through the roll,
// found in a traced complete run of the same game.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_clock.h"
#include "support/game_dir.h"
#include "support/invariants.h"
#include "support/traced_run.h"

namespace rankwell::testing {
namespace {

const char* const kRollRecord = "RANKWELL.DAY";
constexpr platform::LocalTime kYesterday{2026, 3, 13, 0, 5, 0};
constexpr platform::LocalTime kLater{2026, 3, 14, 0, 40, 0};

// Every user played, so that every record is rolled, in several writes.
Bytes Users() {
  std::vector<UserSpec> users;
  for (std::uint32_t k = 0; k < 6000; ++k) {
    UserSpec user;
    user.name = "player" + std::to_string(k);
    for (std::size_t d = 0; d < 7; ++d) {
      user.asked[d] = static_cast<std::uint16_t>(5 + (k + d) % 11);
      user.answered[d] = static_cast<std::uint16_t>((k * 3 + d) % 6);
    }
    users.push_back(user);
  }
  return UserFile(users);
}

void SetUpGame(const std::string& directory, const Bytes& users) {
  for (const auto& [name, bytes] : SnapshotOf(directory))
    ::unlink((directory + "/" + name).c_str());
  WriteFileBytes(directory + "/Quizet.Cfg", SettingsRecord(12));
  WriteFileBytes(directory + "/Quizet.usr", users);
  WriteFileBytes(directory + "/WEEKLY.DAT", WeeklyEntryRecord("Last week", 9, 9));
  WriteFileBytes(directory + "/" + kRollRecord, RollRecordFile(7, kYesterday));
}

struct KilledRoll {
  DirectorySnapshot complete;  // what one complete run leaves
  DirectorySnapshot before;    // the game before the killed run
};

// Sets up the game in `directory`, makes one traced complete run of it, sets it up again and kills
// a run at the write to the user file halfway through the roll.
KilledRoll KillHalfwayThroughTheRoll(const std::string& directory, const Bytes& users,
                                     const std::string& trace) {
  KilledRoll killed;
  SetUpGame(directory, users);
  const RunResult clean =
      RunAt(directory, kTestNow, {}, {"-y", "-qq", "-e", "signal=none", "-o", trace});
  EXPECT_EQ(clean.exit_status, 0) << clean.output << clean.error_output;
  killed.complete = SnapshotOf(directory);
  EXPECT_TRUE(killed.complete.at("Quizet.usr") == RolledUserFile(users));

  const Bytes log = ReadFileBytes(trace);
  std::vector<unsigned> roll_writes;
  for (const TracedCall& call :
       GameFileCalls(std::string(log.begin(), log.end()), ResolvedPath(directory))) {
    if (call.name == "pwrite64" && call.line.find("/Quizet.usr>") != std::string::npos) {
      roll_writes.push_back(call.ordinal);
    }
  }
  EXPECT_GE(roll_writes.size(), 2u) << "the roll is written in one piece";
  if (roll_writes.size() < 2) return killed;

  SetUpGame(directory, users);
  killed.before = SnapshotOf(directory);
  const RunResult result = RunAt(directory, kTestNow, {},
                                 {"-qq", "-o", "/dev/null", "-e",
                                  "inject=pwrite64:signal=SIGKILL:when=" +
                                      std::to_string(roll_writes[roll_writes.size() / 2])});
  EXPECT_EQ(result.signal, SIGKILL) << result.output << result.error_output;
  const DirectorySnapshot after = SnapshotOf(directory);
  const auto problems = CheckInvariants(
      killed.before, after, {}, {result.exit_status, result.signal, result.output, true, kTestNow});
  EXPECT_TRUE(problems.empty()) << Joined(problems);
  EXPECT_EQ(after.count("RANKWELL.JNL"), 1u) << "no journal left by a kill in the roll";
  EXPECT_FALSE(after.at("Quizet.usr") == users || after.at("Quizet.usr") == RolledUserFile(users))
      << "the kill did not fall halfway through the roll";
  return killed;
}

// The same command again finishes the roll and leaves what one complete run leaves.
void ExpectTheSameCommandAgainFinishesTheRoll(const std::string& directory,
                                              const DirectorySnapshot& complete) {
  const DirectorySnapshot before = SnapshotOf(directory);
  const RunResult again = RunAt(directory, kLater, {});
  EXPECT_EQ(again.exit_status, 0) << again.output << again.error_output;
  EXPECT_NE(again.output.find("Finishing the last roll-over...Done!\n"), std::string::npos)
      << again.output;
  const DirectorySnapshot after = SnapshotOf(directory);
  const auto problems = CheckInvariants(
      before, after, {}, {again.exit_status, again.signal, again.output, false, kLater});
  EXPECT_TRUE(problems.empty()) << Joined(problems) << "\nconsole: " << again.output;
  const auto differences = DifferencesFromCompleteRun(complete, after, {kTestNow, kLater});
  EXPECT_TRUE(differences.empty())
      << "the run after the move left" << Joined(differences) << "\nconsole: " << again.output;
}

struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
};

Identity IdentityOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return {status.st_dev, status.st_ino};
}

TEST(Remount, ACopyOfTheDirectoryFinishesTheRollThatWasKilledInIt) {
  const std::string unavailable = StraceUnavailable();
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  const Bytes users = Users();
  TempDir original;
  TempDir copy;
  TempDir logs;
  const KilledRoll killed = KillHalfwayThroughTheRoll(original.path(), users, logs / "trace");
  ASSERT_FALSE(::testing::Test::HasFailure());

  RunOptions cp;
  cp.program = "/bin/cp";
  const RunResult copied = RunRankwell(copy.path(), {"-a", original.path() + "/.", "."}, cp);
  ASSERT_EQ(copied.exit_status, 0) << copied.error_output;
  ASSERT_NE(IdentityOf(copy / "Quizet.usr").inode, IdentityOf(original / "Quizet.usr").inode);
  ExpectTheSameCommandAgainFinishesTheRoll(copy.path(), killed.complete);
}

// The first of `names` in the system's directories of programs; empty when there is none.
std::string Program(const std::string& name) {
  for (const char* const directory : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) {
    const std::string path = std::string(directory) + "/" + name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

RunResult Command(const std::string& program, const std::vector<std::string>& arguments) {
  RunOptions options;
  options.program = program;
  return RunRankwell("/", arguments, options);
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// An ext4 image on a loop device, mounted at `mount_point`; unmounted and detached at the end.
class LoopMount {
 public:
  LoopMount(std::string image, std::string mount_point)
      : image_(std::move(image)), mount_point_(std::move(mount_point)) {}
  ~LoopMount() {
    Unmount();
    Detach();
  }
  LoopMount(const LoopMount&) = delete;
  LoopMount& operator=(const LoopMount&) = delete;

  // Attaches the image to the first free loop device, keeping the one attached before (so that
  // the new device is another one). Gives why it failed; empty when it worked.
  std::string Attach() {
    const RunResult attached = Command(Program("losetup"), {"--find", "--show", image_});
    if (attached.exit_status != 0) return "losetup failed: " + attached.error_output;
    previous_device_ = device_;
    device_ = Trimmed(attached.output);
    return "";
  }
  void DetachPrevious() {
    if (previous_device_.empty()) return;
    Command(Program("losetup"), {"--detach", previous_device_});
    previous_device_.clear();
  }
  std::string Mount() {
    const RunResult mounted = Command(Program("mount"), {"-t", "ext4", device_, mount_point_});
    if (mounted.exit_status != 0) return "mount failed: " + mounted.error_output;
    mounted_ = true;
    return "";
  }
  // Unmounts the file system and waits until it has let go of its device, which it does once it
  // has written all it holds: umount only takes the mount away from this namespace, and a copy of
  // it in another (made by any unshare on the machine meanwhile) keeps the file system alive,
  // its last writes still to come. Gives why it failed; empty when it worked.
  std::string Unmount() {
    if (!mounted_) return "";
    const RunResult unmounted = Command(Program("umount"), {mount_point_});
    if (unmounted.exit_status != 0) return "umount failed: " + unmounted.error_output;
    mounted_ = false;
    // A block device that a file system holds refuses an exclusive open.
    for (int attempt = 0; attempt < 1000; ++attempt) {
      const int device = ::open(device_.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
      if (device >= 0) {
        ::close(device);
        return "";
      }
      if (errno != EBUSY) return device_ + ": " + std::strerror(errno);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "the file system unmounted from " + mount_point_ + " still holds " + device_ +
           " after 10 s: it is mounted in another mount namespace";
  }
  const std::string& device() const { return device_; }

 private:
  void Detach() {
    DetachPrevious();
    if (!device_.empty()) Command(Program("losetup"), {"--detach", device_});
    device_.clear();
  }

  std::string image_;
  std::string mount_point_;
  std::string device_;
  std::string previous_device_;
  bool mounted_ = false;
};

TEST(Remount, TheFileSystemAttachedUnderAnotherDeviceNumberFinishesTheRollKilledOnIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to attach and mount a loop device";
  for (const char* const program : {"losetup", "mkfs.ext4", "mount", "umount"}) {
    if (Program(program).empty()) GTEST_SKIP() << program << " is not installed";
  }
  if (::access("/dev/loop-control", F_OK) != 0) GTEST_SKIP() << "no loop devices here";
  const std::string unavailable = StraceUnavailable();
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;

  TempDir work;
  const std::string image = work / "ext4.img";
  const std::string mount_point = work / "mnt";
  {
    const int file = ::open(image.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::ftruncate(file, 64 << 20), 0);
    ::close(file);
  }
  ASSERT_EQ(::mkdir(mount_point.c_str(), 0755), 0);
  const RunResult made = Command(Program("mkfs.ext4"), {"-q", "-F", image});
  ASSERT_EQ(made.exit_status, 0) << made.error_output;

  LoopMount loop(image, mount_point);
  if (const std::string failure = loop.Attach(); !failure.empty()) GTEST_SKIP() << failure;
  if (const std::string failure = loop.Mount(); !failure.empty()) GTEST_SKIP() << failure;
  const std::string game = mount_point + "/game";
  ASSERT_EQ(::mkdir(game.c_str(), 0755), 0);

  const Bytes users = Users();
  const KilledRoll killed = KillHalfwayThroughTheRoll(game, users, work / "trace");
  ASSERT_FALSE(::testing::Test::HasFailure());
  const Identity before = IdentityOf(game + "/Quizet.usr");
  const std::string first_device = loop.device();

  // The machine comes back with the disk under another device.
  ASSERT_EQ(loop.Unmount(), "");
  ASSERT_EQ(loop.Attach(), "");
  loop.DetachPrevious();
  ASSERT_EQ(loop.Mount(), "");
  const Identity after = IdentityOf(game + "/Quizet.usr");
  ASSERT_NE(after.device, before.device)
      << first_device << " and " << loop.device() << " gave one device number";
  ASSERT_EQ(after.inode, before.inode);
  std::cout << "the user file, inode " << after.inode << ", went from device " << before.device
            << " (" << first_device << ") to " << after.device << " (" << loop.device() << ")\n";

  ExpectTheSameCommandAgainFinishesTheRoll(game, killed.complete);
}

}  // namespace
}  // namespace rankwell::testing
