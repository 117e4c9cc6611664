#include "platform/windows/windows_errors.h"

#include <windows.h>

#include <string_view>

#include "platform/error_mapping.h"
#include "platform/windows/windows_text.h"

namespace rankwell::platform {
namespace {

// Every Windows error code that the tool tells apart; any other is kOther. POSIX systems map
// their errno values in a table of the same shape (posix_errors.cpp), and a test holds the two to
// the same kind for the same situation.
constexpr ErrorMapping<DWORD> kErrorKinds[] = {
    {ERROR_FILE_NOT_FOUND, ErrorKind::kNotFound},
    {ERROR_PATH_NOT_FOUND, ErrorKind::kPathNotFound},
    {ERROR_FILENAME_EXCED_RANGE, ErrorKind::kPathNotFound},
    {ERROR_DIRECTORY, ErrorKind::kPathNotFound},
    {ERROR_TOO_MANY_OPEN_FILES, ErrorKind::kTooManyOpenFiles},
    {ERROR_ACCESS_DENIED, ErrorKind::kAccessDenied},
    // Another program's open file, which refuses us until it is closed.
    {ERROR_SHARING_VIOLATION, ErrorKind::kAccessDenied},
    {ERROR_LOCK_VIOLATION, ErrorKind::kAccessDenied},
    {ERROR_FILE_EXISTS, ErrorKind::kAlreadyExists},
    {ERROR_ALREADY_EXISTS, ErrorKind::kAlreadyExists},
    {ERROR_HANDLE_DISK_FULL, ErrorKind::kNoSpace},
    {ERROR_DISK_FULL, ErrorKind::kNoSpace},
    {ERROR_WRITE_PROTECT, ErrorKind::kReadOnlyMedium},
    {ERROR_CRC, ErrorKind::kDeviceError},
    {ERROR_SEEK, ErrorKind::kDeviceError},
    {ERROR_SECTOR_NOT_FOUND, ErrorKind::kDeviceError},
    {ERROR_WRITE_FAULT, ErrorKind::kDeviceError},
    {ERROR_READ_FAULT, ErrorKind::kDeviceError},
    {ERROR_GEN_FAILURE, ErrorKind::kDeviceError},
    {ERROR_NOT_READY, ErrorKind::kDeviceError},
    {ERROR_NOT_ENOUGH_MEMORY, ErrorKind::kOutOfMemory},
    {ERROR_OUTOFMEMORY, ErrorKind::kOutOfMemory},
    {ERROR_NOT_SUPPORTED, ErrorKind::kNotSupported},
    {ERROR_INVALID_FUNCTION, ErrorKind::kNotSupported},
    // A sharing violation is waited out where it is met (RetryWhileShared) and is then access
    // denied, as it has always been here, but for a removal's, which is busy so that the caller
    // waits for it (WindowsFileSystem::Remove); this is the one busy code that nothing waits for.
    {ERROR_BUSY, ErrorKind::kBusy},
};

}  // namespace

Status WindowsError(std::uint32_t code) {
  if (code == ERROR_SUCCESS) return Status();
  return WindowsError(code, KindIn(kErrorKinds, static_cast<DWORD>(code)));
}

Status WindowsError(std::uint32_t code, ErrorKind kind) {
  return Status(kind, static_cast<int>(code), WindowsMessage(code));
}

Status LastWindowsError() {
  return WindowsError(::GetLastError());
}

std::string WindowsMessage(std::uint32_t code) {
  LPWSTR text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  std::wstring_view wide(text, text == nullptr ? 0 : length);
  // The system ends its messages with a line end.
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ')) {
    wide.remove_suffix(1);
  }
  std::string message;
  if (!Utf8FromWide(wide, message)) message.clear();
  if (text != nullptr) ::LocalFree(text);
  return message;
}

}  // namespace rankwell::platform
