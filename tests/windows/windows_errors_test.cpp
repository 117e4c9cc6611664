// The Windows side of the errors that both platforms must report alike
// (support/error_situations.h; tests/posix_errors_test.cpp is the POSIX side).
#include "platform/windows/windows_errors.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/windows/windows_file_system.h"
#include "support/error_situations.h"

namespace rankwell::testing {
namespace {

TEST(WindowsErrors, EverySituationHasTheKindThatPosixGivesIt) {
  const std::vector<SituationCode> codes = {
      {Situation::kMissingFile, ERROR_FILE_NOT_FOUND},
      {Situation::kMissingDirectoryOnTheWay, ERROR_PATH_NOT_FOUND},
      {Situation::kNameTooLong, ERROR_FILENAME_EXCED_RANGE},
      {Situation::kAccessDenied, ERROR_ACCESS_DENIED},
      {Situation::kReadOnlyHandleWritten, ERROR_ACCESS_DENIED},
      {Situation::kReadOnlyMedium, ERROR_WRITE_PROTECT},
      {Situation::kDeviceFailed, ERROR_CRC},
      {Situation::kDeviceFailed, ERROR_READ_FAULT},
      {Situation::kDeviceFailed, ERROR_WRITE_FAULT},
      {Situation::kDeviceFailed, ERROR_NOT_READY},
      {Situation::kFullDisk, ERROR_DISK_FULL},
      {Situation::kFullDisk, ERROR_HANDLE_DISK_FULL},
      {Situation::kOutOfMemory, ERROR_NOT_ENOUGH_MEMORY},
      {Situation::kOutOfMemory, ERROR_OUTOFMEMORY},
      {Situation::kTooManyOpenFiles, ERROR_TOO_MANY_OPEN_FILES},
      {Situation::kNameExists, ERROR_FILE_EXISTS},
      {Situation::kNameExists, ERROR_ALREADY_EXISTS},
      {Situation::kCallNotSupported, ERROR_NOT_SUPPORTED},
      {Situation::kCallNotSupported, ERROR_INVALID_FUNCTION},
      {Situation::kHeldByAnotherProgram, ERROR_BUSY},
  };
  ExpectEverySituationMapped(
      codes, [](int code) { return platform::WindowsError(static_cast<std::uint32_t>(code)); });
}

TEST(WindowsErrors, RealFailuresHaveTheKindThatPosixGivesThem) {
  // The process id keeps two test processes that run at once out of each other's directory.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("rankwell-errors-" + std::to_string(::GetCurrentProcessId()));
  std::filesystem::create_directory(dir);
  // The temporary stream closes at the end of this statement, so the three bytes are written and
  // no handle is left open when the file system below meets the file.
  std::ofstream(dir / "present.dat", std::ios::binary) << "abc";
  std::filesystem::create_directory(dir / "folder");
  {
    // A zero wait makes a refusal come back without further tries. The inner block ends this
    // object before the directory is removed.
    platform::WindowsFileSystem files(dir.u8string(), std::chrono::milliseconds(0));
    ExpectRealSituationsReported(files);
  }
  // The overload taking an error code does not throw, so a failed cleanup cannot fail the test.
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

TEST(WindowsErrors, KeepTheSystemsCodeAndWordsWithoutTheLineEnd) {
  const platform::Status status = platform::WindowsError(ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(status.system_code(), 2);
  // This must be an ASSERT, because back() on an empty string is undefined. Windows ends its
  // message texts in CR LF, so both characters are looked for.
  ASSERT_FALSE(status.message().empty());
  EXPECT_NE(status.message().back(), '\n');
  EXPECT_NE(status.message().back(), '\r');
  EXPECT_TRUE(platform::WindowsError(ERROR_SUCCESS).ok());
}

}  // namespace
}  // namespace rankwell::testing
