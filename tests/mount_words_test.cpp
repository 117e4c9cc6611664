// The words of a run as root on a real FUSE mount that keeps no owners, through the binary: where
// the mount makes the directory root's and writable by all, and where it lets in no user but the
// one who mounted it (root), so that the game's user, whose identity the run takes, is shut out.
// Each refusal changes nothing. Skipped, with the reason, where fusefat cannot mount.
#include <gtest/gtest.h>
#include <pwd.h>

#include <string>

#include "support/fusefat_mount.h"
#include "support/game_dir.h"

namespace rankwell::testing {
namespace {

const std::string kAgain = ", then run the same command again";

void WriteGame(const std::string& directory) {
  WriteFileBytes(directory + "/Quizet.Cfg", SettingsRecord(30));
  WriteFileBytes(directory + "/Quizet.usr", UserFile({Player("Ann", 6)}));
}

TEST(MountWords, RootsDirectoryThatAllMayWriteSaysHowToMountIt) {
  if (const std::string why = WhyFusefatCannotMount(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  // As root mounts it when told nothing of owners but the bits: everything root's, 0777.
  const FusefatMount mount(dir, "rw+,umask=0,allow_other");
  ASSERT_TRUE(mount.mounted());
  WriteGame(mount.point());
  const auto before = SnapshotOf(mount.point());

  const RunResult result = RunRankwell(mount.point(), {});

  EXPECT_EQ(result.exit_status, 5);
  EXPECT_EQ(result.output, "Runtime error 005 at 0011:0006.\n");
  EXPECT_EQ(result.error_output,
            "rankwell: the game directory " + mount.point() +
                " belongs to root, and its group or others may write it: it is on a FUSE mount "
                "(fuse.fusefat), where every file has the owner and permission bits that the "
                "mount gives it. Mount it for the game's user, with the options uid= and gid= of "
                "that user, umask=022 and allow_other" +
                kAgain + ".\n" +
                LogLine("stopped with Runtime error 005 at 0011:0006", mount.point()));
  EXPECT_EQ(SnapshotOf(mount.point()), before);
}

TEST(MountWords, AccessDeniedToTheGamesUserNamesItAndAllowOther) {
  if (const std::string why = WhyFusefatCannotMount(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  // For the game's user, but without allow_other: root mounted it, and only root gets in.
  const FusefatMount mount(dir, "rw+,uid=65534,gid=65534,umask=022");
  ASSERT_TRUE(mount.mounted());
  WriteGame(mount.point());
  const auto before = SnapshotOf(mount.point());
  const std::string acting_as = UserAndGroupWords(kGameUserId, kGameUserId);

  const RunResult result = RunRankwell(mount.point(), {});

  EXPECT_EQ(result.exit_status, 5);
  EXPECT_EQ(result.output, "Runtime error 005 at 000A:0001.\n");
  EXPECT_EQ(result.error_output,
            "rankwell: cannot list Quizet.Cfg: access denied (the system says: Permission "
            "denied); the run acts as " +
                acting_as +
                ", the owner of the game directory, whose identity it took as root; a FUSE mount "
                "(fuse.fusefat) lets in no user but the one who mounted it, unless it is mounted "
                "with the option allow_other. Mount it for the game's user, with the options uid= "
                "and gid= of that user, umask=022 and allow_other" +
                kAgain + "; rankwell-view check shows what a run would stumble on.\n" +
                LogLine("stopped with Runtime error 005 at 000A:0001", mount.point()));
  EXPECT_EQ(SnapshotOf(mount.point()), before);
}

}  // namespace
}  // namespace rankwell::testing
