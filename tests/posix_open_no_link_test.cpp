// FileSystem::OpenNoLink on a real directory: the open of the tool's own files, which never goes
// through a link at the last part of the name, whoever made it and wherever it leads, and never
// opens what is not a regular file; where OpenExisting follows a link by the link rule.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "platform/posix/posix_file_system.h"
#include "support/game_dir.h"

namespace rankwell::testing {
namespace {

using platform::ErrorKind;

TEST(OpenNoLink, OpensARegularFileAndNoLinkOrOtherEntry) {
  TempDir dir;
  TempDir elsewhere;
  dir.Write("file.dat", {1, 2, 3});
  ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
  dir.Write("sub/inner.dat", {4});
  elsewhere.Write("outside.dat", {5});
  ASSERT_EQ(::symlink("file.dat", (dir / "to_file").c_str()), 0);
  ASSERT_EQ(::symlink((elsewhere / "outside.dat").c_str(), (dir / "to_outside").c_str()), 0);
  ASSERT_EQ(::symlink("/dev/zero", (dir / "to_zero").c_str()), 0);
  ASSERT_EQ(::symlink("gone.dat", (dir / "dangling").c_str()), 0);
  ASSERT_EQ(::symlink("sub", (dir / "to_sub").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  platform::PosixFileSystem files(dir.path());
  const struct {
    const char* name;
    ErrorKind no_link;    // what OpenNoLink gives, for reading and for writing
    ErrorKind following;  // what OpenExisting gives
  } cases[] = {
      {"file.dat", ErrorKind::kNone, ErrorKind::kNone},
      {"to_file", ErrorKind::kIsLink, ErrorKind::kNone},
      {"to_outside", ErrorKind::kIsLink, ErrorKind::kNone},
      {"to_zero", ErrorKind::kIsLink, ErrorKind::kAccessDenied},
      {"dangling", ErrorKind::kIsLink, ErrorKind::kNotFound},
      {"to_sub", ErrorKind::kIsLink, ErrorKind::kIsDirectory},
      // A link on the way to the last part is followed, as for any path.
      {"to_sub/inner.dat", ErrorKind::kNone, ErrorKind::kNone},
      {"fifo", ErrorKind::kAccessDenied, ErrorKind::kAccessDenied},
      {"sub", ErrorKind::kIsDirectory, ErrorKind::kIsDirectory},
      {"absent.dat", ErrorKind::kNotFound, ErrorKind::kNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool writable : {false, true}) {
      std::unique_ptr<platform::File> file;
      const platform::Status opened = files.OpenNoLink(c.name, writable, file);
      EXPECT_EQ(opened.kind(), c.no_link) << (writable ? "writable" : "for reading");
      EXPECT_EQ(file != nullptr, opened.ok());
      if (opened.ok()) {
        EXPECT_TRUE(file->Close().ok());
      }
    }
    std::unique_ptr<platform::File> file;
    EXPECT_EQ(files.OpenExisting(c.name, file).kind(), c.following);
  }
  EXPECT_EQ(elsewhere.Read("outside.dat"), Bytes{5});
}

// A file opened for reading only refuses writes, as OpenForReading's does.
TEST(OpenNoLink, ForReadingRefusesWrites) {
  TempDir dir;
  dir.Write("file.dat", {1, 2, 3});
  platform::PosixFileSystem files(dir.path());
  std::unique_ptr<platform::File> file;
  ASSERT_TRUE(files.OpenNoLink("file.dat", false, file).ok());
  const char byte = 'x';
  std::size_t transferred = 0;
  EXPECT_EQ(file->WriteAt(0, &byte, 1, transferred).kind(), ErrorKind::kAccessDenied);
  EXPECT_TRUE(file->Close().ok());
  EXPECT_EQ(dir.Read("file.dat"), (Bytes{1, 2, 3}));
}

}  // namespace
}  // namespace rankwell::testing
