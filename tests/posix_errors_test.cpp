// The POSIX side of the errors that both platforms must report alike (support/error_situations.h;
// tests/windows/windows_errors_test.cpp is the Windows side).
#include "platform/posix/posix_errors.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "platform/posix/posix_file_system.h"
#include "support/error_situations.h"
#include "support/game_dir.h"

namespace rankwell::testing {
namespace {

TEST(PosixErrors, EverySituationHasTheKindThatWindowsGivesIt) {
  const std::vector<SituationCode> codes = {
      {Situation::kMissingFile, ENOENT},
      {Situation::kMissingDirectoryOnTheWay, ENOTDIR},
      {Situation::kNameTooLong, ENAMETOOLONG},
      {Situation::kAccessDenied, EACCES},
      {Situation::kAccessDenied, EPERM},
      {Situation::kReadOnlyHandleWritten, EBADF},
      {Situation::kReadOnlyMedium, EROFS},
      {Situation::kDeviceFailed, EIO},
      {Situation::kFullDisk, ENOSPC},
      {Situation::kFullDisk, EDQUOT},
      {Situation::kFullDisk, EFBIG},
      {Situation::kOutOfMemory, ENOMEM},
      {Situation::kTooManyOpenFiles, EMFILE},
      {Situation::kTooManyOpenFiles, ENFILE},
      {Situation::kNameExists, EEXIST},
      {Situation::kCallNotSupported, ENOSYS},
      {Situation::kCallNotSupported, ENOTSUP},
      {Situation::kCallNotSupported, EOPNOTSUPP},
      {Situation::kHeldByAnotherProgram, EBUSY},
      {Situation::kHeldByAnotherProgram, ETXTBSY},
  };
  ExpectEverySituationMapped(codes, [](int code) { return platform::PosixError(code); });
}

TEST(PosixErrors, RealFailuresHaveTheKindThatWindowsGivesThem) {
  TempDir dir;
  dir.Write("present.dat", {1, 2, 3});
  ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);
  platform::PosixFileSystem files(dir.path());
  ExpectRealSituationsReported(files);
}

// A situation is coarser than errno, so the status must keep the number too: EACCES and EPERM can
// only be told apart by system_code(). The expected words are the C library's own text for ENOENT,
// so they depend on its wording and locale.
TEST(PosixErrors, KeepTheSystemsCodeAndWords) {
  const platform::Status status = platform::PosixError(ENOENT);
  EXPECT_EQ(status.system_code(), ENOENT);
  EXPECT_EQ(status.message(), "No such file or directory");
  // Code 0 means success, with an empty message rather than the library's text for 0.
  EXPECT_TRUE(platform::PosixError(0).ok());
  EXPECT_EQ(platform::PosixError(0).message(), "");
}

}  // namespace
}  // namespace rankwell::testing
