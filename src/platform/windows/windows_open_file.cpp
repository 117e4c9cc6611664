#include "platform/windows/windows_open_file.h"

#include "platform/windows/windows_errors.h"
#include "platform/windows/windows_text.h"

namespace rankwell::platform {

// Opens a file (never a directory), refusing a link or junction among the game's files: they are
// rare on Windows, and refusing them keeps the replacement of a file from reaching elsewhere.
Status OpenFile(const std::string& path, DWORD access, DWORD disposition, DWORD attributes,
                std::chrono::milliseconds retry_time, HANDLE& handle) {
  handle = INVALID_HANDLE_VALUE;
  std::wstring wide;
  if (!WideFromUtf8(path, wide)) return WindowsError(ERROR_INVALID_NAME);
  const DWORD code = RetryWhileShared(retry_time, false, [&]() -> DWORD {
    handle = ::CreateFileW(wide.c_str(), access, kShareAll, nullptr, disposition,
                           attributes | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    return handle == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
  });
  if (code == ERROR_ACCESS_DENIED) {
    // Windows gives no error of its own for a directory where a file was expected.
    const DWORD found = ::GetFileAttributesW(wide.c_str());
    if (found != INVALID_FILE_ATTRIBUTES && (found & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return WindowsError(code, ErrorKind::kIsDirectory);
    }
  }
  if (code != 0) return WindowsError(code);
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(handle, &information)) {
    const Status failure = LastWindowsError();
    ::CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
    return failure;
  }
  const DWORD attributes_found = information.dwFileAttributes;
  // Windows refuses to write a file marked read-only, whoever asks. The mark is asked here as
  // well, so that the rule holds where the layer underneath lets a privileged process through
  // (Wine run as root).
  const bool writing = (access & (GENERIC_WRITE | FILE_WRITE_DATA)) != 0;
  const bool read_only =
      disposition == OPEN_EXISTING && writing && (attributes_found & FILE_ATTRIBUTE_READONLY) != 0;
  if ((attributes_found & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || read_only) {
    ::CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
    return WindowsError(ERROR_ACCESS_DENIED);
  }
  return Status();
}

}  // namespace rankwell::platform
