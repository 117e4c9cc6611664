// The game may read WEEKLY.DAT (and Quizet.DAT) as another user than the one the tool runs as, so
// a replaced file must stay readable to it: same owner and group where the system allows, same
// permission bits always.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "platform/posix/posix_file_system.h"
#include "support/game_dir.h"
#include "support/invariants.h"
#include "support/places_file.h"

namespace rankwell::testing {
namespace {

constexpr uid_t kNobody = 65534;

struct Ownership {
  uid_t owner;
  gid_t group;
  mode_t mode;
};

Ownership OwnershipOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return {status.st_uid, status.st_gid, status.st_mode & 07777};
}

void Give(const std::string& path, uid_t owner, gid_t group, mode_t mode) {
  ASSERT_EQ(::chown(path.c_str(), owner, group), 0) << path;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

const UserSpec kAnn{"Ann", {9, 9, 9, 9, 9, 9, 9}, {8, 8, 8, 8, 8, 8, 8}};

class ListOwnership : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "giving files to another user needs root";
  }
};

TEST_F(ListOwnership, RunAsRootKeepsTheGamesOwnerGroupAndBits) {
  TempDir dir;
  const Bytes users = UserFile({kAnn});
  dir.Write("Quizet.usr", users);
  dir.Write("WEEKLY.DAT", WeeklyEntryRecord("Yesterday", 70, 50));
  dir.Write("Quizet.DAT", {});
  Give(dir / "WEEKLY.DAT", kNobody, kNobody, 0640);
  Give(dir / "Quizet.DAT", kNobody, 100, 0600);

  const RunResult result = RunRankwell(dir.path(), {});

  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, CompleteRun(30, 1));
  EXPECT_EQ(dir.Read("WEEKLY.DAT"), WeeklyEntryRecord("Ann", 63, 56));
  EXPECT_EQ(dir.Read("Quizet.DAT"), DefaultCategoryFile());
  EXPECT_EQ(dir.Read("Quizet.usr"), RolledUserFile(users));
  const Ownership list = OwnershipOf(dir / "WEEKLY.DAT");
  EXPECT_EQ(list.owner, kNobody);
  EXPECT_EQ(list.group, kNobody);
  EXPECT_EQ(list.mode, 0640u);
  const Ownership categories = OwnershipOf(dir / "Quizet.DAT");
  EXPECT_EQ(categories.owner, kNobody);
  EXPECT_EQ(categories.group, 100u);
  EXPECT_EQ(categories.mode, 0600u);
  EXPECT_EQ(dir.Read("RANKWELL.DAY"), RollRecordFile(1));
  EXPECT_EQ(Joined(WitnessProblems(dir.Read("RANKWELL.WIT"), dir.Read("RANKWELL.DAY"))), "");
  // Beside them, the places of the list, which the viewer's movement reads.
  EXPECT_TRUE(KeepsList(dir.Read("RANKWELL.PLC"), dir.Read("WEEKLY.DAT")));
  EXPECT_EQ(dir.Snapshot().size(), 6u);
}

// A user who may write the list but neither owns it nor belongs to its group cannot give the new
// file away: the run still succeeds, the file becomes the user's own and keeps the bits.
TEST_F(ListOwnership, RunByAnotherUserKeepsTheBits) {
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  const Bytes users = UserFile({kAnn});
  dir.Write("Quizet.usr", users);
  dir.Write("Quizet.DAT", DefaultCategoryFile());
  dir.Write("WEEKLY.DAT", WeeklyEntryRecord("Yesterday", 70, 50));
  Give(dir / "Quizet.usr", kNobody, kNobody, 0644);
  Give(dir / "Quizet.DAT", kNobody, kNobody, 0644);
  Give(dir / "WEEKLY.DAT", 0, 100, 0666);

  RunOptions as_nobody;
  as_nobody.as_nobody = true;
  const RunResult result = RunRankwell(dir.path(), {}, as_nobody);

  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, CompleteRun(30, 1));
  EXPECT_EQ(dir.Read("WEEKLY.DAT"), WeeklyEntryRecord("Ann", 63, 56));
  EXPECT_EQ(dir.Read("Quizet.usr"), RolledUserFile(users));
  const Ownership list = OwnershipOf(dir / "WEEKLY.DAT");
  EXPECT_EQ(list.owner, kNobody);
  EXPECT_EQ(list.group, kNobody);
  EXPECT_EQ(list.mode, 0666u);
  EXPECT_EQ(dir.Read("RANKWELL.DAY"), RollRecordFile(1));
  EXPECT_EQ(Joined(WitnessProblems(dir.Read("RANKWELL.WIT"), dir.Read("RANKWELL.DAY"))), "");
  // Beside them, the places of the list, which the viewer's movement reads.
  EXPECT_TRUE(KeepsList(dir.Read("RANKWELL.PLC"), dir.Read("WEEKLY.DAT")));
  EXPECT_EQ(dir.Snapshot().size(), 6u);
}

// In a user namespace (a container, say) an owner that the namespace does not map cannot be
// named, and the system says EINVAL rather than EPERM; the run must take it for the same refusal
// and keep the file as its own, not end.
TEST(OwnerRefusal, AnOwnerTheSystemCannotNameIsRefusedLikeOneTheCallerMayNotGive) {
  TempDir dir;
  dir.Write("WEEKLY.DAT", WeeklyEntryRecord("Ann", 63, 56));
  constexpr int kNoNamespace = 77;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    platform::PosixFileSystem files(dir.path());
    std::unique_ptr<platform::File> file;
    // Opened first: in the new namespace the file's owner is nobody this process may stand for.
    if (!files.OpenExisting("WEEKLY.DAT", file).ok()) ::_exit(1);
    if (::unshare(CLONE_NEWUSER) != 0) ::_exit(kNoNamespace);
    const platform::Status given = file->SetOwner(12345, 12345);
    const bool refused =
        given.kind() == platform::ErrorKind::kAccessDenied && given.system_code() == EINVAL;
    ::_exit(refused ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kNoNamespace) GTEST_SKIP() << "no user namespaces here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not opened, 2: not taken for a refusal";
}

}  // namespace
}  // namespace rankwell::testing
