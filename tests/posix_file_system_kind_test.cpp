// The kind of file system under a directory on POSIX: the readers of the kernel's texts that give
// a mount's type, on texts shaped as the kernel writes them, and the query on a real directory.
#include "platform/posix/posix_file_system_kind.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/posix/posix_file_system.h"
#include "support/fusefat_mount.h"
#include "support/game_dir.h"

namespace rankwell::testing {
namespace {

using platform::MountIdIn;
using platform::MountTypeIn;

TEST(PosixFileSystemKind, TheMountIdOfAnOpenFile) {
  struct Case {
    const char* fdinfo;
    long mount_id;
  };
  const Case cases[] = {
      {"pos:\t0\nflags:\t0100000\nmnt_id:\t28\nino:\t3\n", 28},
      {"pos:\t0\nflags:\t02\nmnt_id:\t1234", 1234},  // no line end after it
      {"mnt_id: 7\n", 7},
      {"pos:\t0\nflags:\t0100000\n", -1},  // a kernel older than mount ids
      {"pos:\t0\nxmnt_id:\t28\n", -1},
      {"mnt_id:\t\n", -1},
      {"", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MountIdIn(c.fdinfo), c.mount_id) << c.fdinfo;
  }
}

TEST(PosixFileSystemKind, TheTypeOfAMountInTheMountTable) {
  // One line per mount: ID, parent ID, device, root, mount point, options, optional fields up to
  // a lone "-", then the type, the source and the file system's own options.
  const std::string table =
      "26 32 0:24 / /proc rw,relatime - proc proc rw\n"
      "5 32 0:46 / /mnt/five rw - vfat /dev/sdb1 rw,uid=1000\n"
      "53 32 7:1 / /mnt/game rw,nosuid,nodev,relatime shared:7 master:1 - fuseblk /dev/loop1 "
      "rw,user_id=0,group_id=0,allow_other\n"
      "54 32 0:47 / /mnt/fat\\040disk rw - fuse.fusefat fusefat rw,user_id=0,group_id=0\n"
      "60 32 0:50 / /mnt/share rw - cifs //server/quizet rw,vers=3.1.1\n"
      "61 32 0:51 / /mnt/broken rw no separator here\n"
      "62 32 0:52 / /mnt/last rw - fuse.smbnetfs smbnetfs rw";
  struct Case {
    long mount_id;
    const char* type;
  };
  const Case cases[] = {
      {26, "proc"},    {5, "vfat"},  // not taken for the 53 or 54 it begins
      {53, "fuseblk"}, {54, "fuse.fusefat"},  {60, "cifs"},
      {61, ""},        {62, "fuse.smbnetfs"}, {3, ""},  // a mount that has gone since
      {-1, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MountTypeIn(table, c.mount_id), c.type) << c.mount_id;
  }
}

// A directory that could not be opened tells nothing.
TEST(PosixFileSystemKind, OfADirectoryThatIsNotThere) {
  TempDir dir;
  platform::PosixFileSystem missing(dir / "not-there");
  const platform::FileSystemKind kind = missing.Kind();
  EXPECT_EQ(kind.family, platform::FileSystemFamily::kUnknown);
  EXPECT_EQ(kind.type, "");
}

// The kind is told by root, and still by the game's user that a run as root turns into, whom
// this mount shuts out of everything else.
TEST(PosixFileSystemKind, OfAFuseMountAlsoToAUserItShutsOut) {
  if (const std::string why = WhyFusefatCannotMount(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  // For the game's user, without allow_other.
  const FusefatMount mount(dir, "rw+,uid=65534,gid=65534,umask=022");
  if (!mount.mounted()) GTEST_SKIP() << "fusefat could not mount an image here";
  platform::PosixFileSystem files(mount.point());

  const platform::FileSystemKind kind = files.Kind();
  EXPECT_EQ(kind.family, platform::FileSystemFamily::kFuse);
  EXPECT_EQ(kind.type, "fuse.fusefat");
  EXPECT_TRUE(platform::KeepsNoOwners(kind));

  // 1: shut out of the listing, 2: told the kind, 4: told the type.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(kGameUserId) != 0 || ::setuid(kGameUserId) != 0) ::_exit(100);
    std::vector<std::string> names;
    const platform::FileSystemKind seen = files.Kind();
    ::_exit((files.ListDirectory(".", names).kind() == platform::ErrorKind::kAccessDenied ? 1 : 0) |
            (seen.family == platform::FileSystemFamily::kFuse ? 2 : 0) |
            (seen.type == "fuse.fusefat" ? 4 : 0));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

}  // namespace
}  // namespace rankwell::testing
