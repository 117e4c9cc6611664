// The walk along a path from an open directory, with its links, on a real directory.
#include "platform/posix/posix_path_walk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/game_dir.h"

namespace rankwell::testing {
namespace {

using platform::ErrorKind;
using platform::PathPlace;
using platform::Status;
using platform::WalkPath;

// dir/file.dat, dir/sub/inner.dat, and links to them and beyond.
class PathWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("file.dat", {1});
    ASSERT_EQ(::mkdir((dir_ / "sub").c_str(), 0755), 0);
    dir_.Write("sub/inner.dat", {2});
    // A relative target is resolved from the directory that holds the link, not from the process's
    // working directory.
    Link("sub", "to_sub");
    Link("sub/inner.dat", "to_inner");
    Link("/", "to_root");
    Link(dir_ / "sub", "absolute_to_sub");
    Link("nowhere/x", "dangling");
    // symlink() does not check its target, so loop_a can be made before loop_b exists.
    Link("loop_b", "loop_a");
    Link("loop_a", "loop_b");
    start_ = ::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(start_, 0);
  }
  // GoogleTest calls this even when SetUp failed; start_ may then still be -1, and close just
  // returns an error.
  void TearDown() override { ::close(start_); }

  // A failed ASSERT here returns only from Link, so SetUp goes on, but GoogleTest then skips the
  // test body.
  void Link(const std::string& target, const std::string& name) {
    ASSERT_EQ(::symlink(target.c_str(), (dir_ / name).c_str()), 0) << name;
  }

  TempDir dir_;
  int start_ = -1;
};

// Compares device and inode, because one directory can be reached by several paths, and an inode
// number is unique only within its file system. A failed fstat or stat counts as not the same.
bool SameDirectory(int descriptor, const std::string& path) {
  struct stat opened {};
  struct stat named {};
  return ::fstat(descriptor, &opened) == 0 && ::stat(path.c_str(), &named) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

TEST_F(PathWalk, EndsInTheDirectoryThatHoldsTheLastPart) {
  struct Case {
    const char* path;
    bool follow_last;
    const char* directory;  // relative to the test's directory, or absolute
    const char* leaf;
  };
  // Doubled and trailing slashes add no part, and an empty path is the start itself, with leaf
  // ".". Followed, "to_inner" becomes "sub/inner.dat" and ends in sub; not followed, it stays a
  // name in the start directory. "to_root" leaves no name after "/", so its leaf is "." as well.
  const Case cases[] = {
      {"file.dat", true, ".", "file.dat"},
      {"sub/inner.dat", true, "sub", "inner.dat"},
      {"sub//inner.dat/", true, "sub", "inner.dat"},
      {"", true, ".", "."},
      {"absent.dat", true, ".", "absent.dat"},  // what a missing name is for is the caller's
      {"to_sub/inner.dat", true, "sub", "inner.dat"},
      {"to_inner", true, "sub", "inner.dat"},
      {"to_inner", false, ".", "to_inner"},
      {"to_sub", false, ".", "to_sub"},
      {"absolute_to_sub/inner.dat", true, "sub", "inner.dat"},
      {"to_root", true, "/", "."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.follow_last ? " (last link followed)" : ""));
    PathPlace place;
    ASSERT_TRUE(WalkPath(start_, c.path, c.follow_last, place).ok());
    EXPECT_EQ(place.leaf, c.leaf);
    const std::string directory = c.directory[0] == '/' ? c.directory : dir_ / c.directory;
    EXPECT_TRUE(SameDirectory(place.directory, directory)) << "not in " << directory;
  }
}

TEST_F(PathWalk, ReportsWhyAWayIsBlocked) {
  struct Case {
    const char* path;
    ErrorKind kind;
    int system_code;
  };
  // A missing last part is no error (see "absent.dat" above), but a missing directory before it
  // is. ENOENT and ENOTDIR share a kind here, so the system code is checked too. The two loop
  // links point at each other, so following them must end in ELOOP, whether the link is the last
  // part or not.
  const Case cases[] = {
      {"absent/x.dat", ErrorKind::kPathNotFound, ENOENT},
      {"file.dat/x.dat", ErrorKind::kPathNotFound, ENOTDIR},
      {"to_sub/absent/x.dat", ErrorKind::kPathNotFound, ENOENT},
      {"dangling", ErrorKind::kPathNotFound, ENOENT},  // its target's directory is missing
      {"loop_a", ErrorKind::kOther, ELOOP},
      {"loop_a/x.dat", ErrorKind::kOther, ELOOP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    PathPlace place;
    const Status walked = WalkPath(start_, c.path, true, place);
    EXPECT_EQ(walked.kind(), c.kind);
    EXPECT_EQ(walked.system_code(), c.system_code);
  }
}

TEST_F(PathWalk, LinkOfAnotherUserIsNotFollowedAnywhereOnTheWay) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
  // lchown changes the link itself; chown would follow it and give away the directory sub instead.
  ASSERT_EQ(::lchown((dir_ / "to_sub").c_str(), kGameUserId, kGameUserId), 0);
  for (const char* path : {"to_sub", "to_sub/inner.dat"}) {
    SCOPED_TRACE(path);
    PathPlace place;
    EXPECT_EQ(WalkPath(start_, path, true, place).kind(), ErrorKind::kAccessDenied);
  }
  // With follow_last false the link is only named, not followed, so its owner does not matter and
  // the walk succeeds.
  PathPlace place;
  ASSERT_TRUE(WalkPath(start_, "to_sub", false, place).ok()) << "a last link not followed";
  EXPECT_EQ(place.leaf, "to_sub");
}

}  // namespace
}  // namespace rankwell::testing
