#include "platform/windows/windows_file.h"

#include <algorithm>
#include <utility>

#include "platform/windows/windows_errors.h"

namespace rankwell::platform {
namespace {

OVERLAPPED AtOffset(std::uint64_t offset) {
  OVERLAPPED position{};
  position.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  position.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return position;
}

// Transfers of at most this many bytes per call, so that the count fits a DWORD.
constexpr std::size_t kLargestTransfer = 1u << 30;

}  // namespace

WindowsFile::~WindowsFile() {
  if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
}

Status WindowsFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t length,
                           std::size_t& transferred) {
  auto* bytes = static_cast<char*>(buffer);
  return TransferWhole(length, transferred, [&](std::size_t done, std::size_t& moved) {
    const auto chunk = static_cast<DWORD>(std::min(length - done, kLargestTransfer));
    OVERLAPPED position = AtOffset(offset + done);
    DWORD got = 0;
    if (!::ReadFile(handle_, bytes + done, chunk, &got, &position)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) return Status();  // the file ends here
      return LastWindowsError();
    }
    moved = got;
    return Status();
  });
}

Status WindowsFile::WriteAt(std::uint64_t offset, const void* buffer, std::size_t length,
                            std::size_t& transferred) {
  const auto* bytes = static_cast<const char*>(buffer);
  return TransferWhole(length, transferred, [&](std::size_t done, std::size_t& moved) {
    const auto chunk = static_cast<DWORD>(std::min(length - done, kLargestTransfer));
    OVERLAPPED position = AtOffset(offset + done);
    DWORD put = 0;
    if (!::WriteFile(handle_, bytes + done, chunk, &put, &position)) return LastWindowsError();
    moved = put;
    return Status();
  });
}

Status WindowsFile::Size(std::uint64_t& size) {
  LARGE_INTEGER value{};
  if (!::GetFileSizeEx(handle_, &value)) return LastWindowsError();
  size = static_cast<std::uint64_t>(value.QuadPart);
  return Status();
}

Status WindowsFile::Identify(FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(handle_, &information)) return LastWindowsError();
  identity.device = information.dwVolumeSerialNumber;
  identity.inode =
      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
  return Status();
}

Status WindowsFile::TryLock() {
  // The whole of the file and anything it may grow to. Windows ends the lock with the handle,
  // or with the process however it ends.
  OVERLAPPED whole{};
  if (::LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                   MAXDWORD, &whole)) {
    return Status();
  }
  const DWORD code = ::GetLastError();
  if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING)
    return WindowsError(code, ErrorKind::kWouldBlock);
  return WindowsError(code);
}

Status WindowsFile::SetMode(std::uint32_t mode) {
  if (!writable_) return WindowsError(ERROR_ACCESS_DENIED);
  // The read-only attribute is all there is of the permission bits here.
  FILE_BASIC_INFO basic{};
  if (!::GetFileInformationByHandleEx(handle_, FileBasicInfo, &basic, sizeof basic)) {
    return LastWindowsError();
  }
  const bool read_only = (mode & 0222) == 0;
  DWORD attributes = basic.FileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL);
  attributes = read_only ? attributes | FILE_ATTRIBUTE_READONLY
                         : attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  if (attributes == basic.FileAttributes) return Status();
  basic.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
  if (!::SetFileInformationByHandle(handle_, FileBasicInfo, &basic, sizeof basic)) {
    return LastWindowsError();
  }
  return Status();
}

Status WindowsFile::SetOwner(std::uint32_t /*owner*/, std::uint32_t /*group*/) {
  // A new file takes the access rules that its directory hands down; there is no owner and
  // group to copy.
  return Status();
}

Status WindowsFile::Flush() {
  if (!writable_) return Status();  // nothing was written through this handle
  return ::FlushFileBuffers(handle_) ? Status() : LastWindowsError();
}

Status WindowsFile::Close() {
  const HANDLE handle = std::exchange(handle_, INVALID_HANDLE_VALUE);
  return ::CloseHandle(handle) ? Status() : LastWindowsError();
}

}  // namespace rankwell::platform
