#include "platform/windows/windows_file_system.h"

#include <windows.h>

#include <cwchar>
#include <utility>

#include "platform/windows/windows_errors.h"
#include "platform/windows/windows_file.h"
#include "platform/windows/windows_open_file.h"
#include "platform/windows/windows_text.h"

namespace rankwell::platform {
namespace {

// Seconds since 1970 for a time in 100-nanosecond steps since 1601.
std::int64_t UnixSeconds(const FILETIME& time) {
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  constexpr std::int64_t kTicksFrom1601To1970 = 116444736000000000LL;
  return (static_cast<std::int64_t>(ticks) - kTicksFrom1601To1970) / 10000000LL;
}

// Whether this process may add entries to the directory, judged by the directory's access rules
// against the process's own token, as the system judges a creation in it. (An open of the
// directory for adding entries is not asked, as not every layer under the API checks it there.)
Status MayAddEntries(const std::wstring& directory) {
  constexpr SECURITY_INFORMATION kWanted =
      OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  DWORD needed = 0;
  ::GetFileSecurityW(directory.c_str(), kWanted, nullptr, 0, &needed);
  if (needed == 0) return LastWindowsError();
  std::vector<unsigned char> descriptor(needed);
  if (!::GetFileSecurityW(directory.c_str(), kWanted, descriptor.data(), needed, &needed)) {
    return LastWindowsError();
  }
  HANDLE process_token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &process_token)) {
    return LastWindowsError();
  }
  HANDLE token = nullptr;
  const bool duplicated = ::DuplicateToken(process_token, SecurityImpersonation, &token) != 0;
  const Status failure = duplicated ? Status() : LastWindowsError();
  ::CloseHandle(process_token);
  if (!duplicated) return failure;
  GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                             FILE_ALL_ACCESS};
  DWORD desired = FILE_ADD_FILE;
  ::MapGenericMask(&desired, &mapping);
  PRIVILEGE_SET privileges{};
  DWORD privileges_size = sizeof privileges;
  DWORD granted = 0;
  BOOL allowed = FALSE;
  const bool checked = ::AccessCheck(descriptor.data(), token, desired, &mapping, &privileges,
                                     &privileges_size, &granted, &allowed) != 0;
  const Status check_failure = checked ? Status() : LastWindowsError();
  ::CloseHandle(token);
  if (!checked) return check_failure;
  return allowed ? Status() : WindowsError(ERROR_ACCESS_DENIED);
}

}  // namespace

WindowsFileSystem::WindowsFileSystem(std::string base, std::chrono::milliseconds sharing_retry_time)
    : base_(base.empty() ? "." : std::move(base)), sharing_retry_time_(sharing_retry_time) {}

std::string WindowsFileSystem::DirectoryName() {
  std::wstring wide;
  if (!WideFromUtf8(base_, wide)) return base_;
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return base_;
    if (length < full.size()) {
      full.resize(length);
      break;
    }
    full.resize(length);
  }
  std::string utf8;
  return Utf8FromWide(full, utf8) ? utf8 : base_;
}

FileSystemKind WindowsFileSystem::Kind() {
  FileSystemKind kind;
  std::wstring wide;
  if (!WideFromUtf8(Resolve("."), wide)) return kind;
  // By a handle of the directory itself, asking for the file system's name alone: the volume's
  // label and serial number would mean reading the device, which a user may not.
  const HANDLE directory = ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (directory != INVALID_HANDLE_VALUE) {
    std::wstring name(MAX_PATH + 1, L'\0');
    const BOOL named =
        ::GetVolumeInformationByHandleW(directory, nullptr, 0, nullptr, nullptr, nullptr,
                                        name.data(), static_cast<DWORD>(name.size()));
    ::CloseHandle(directory);
    if (named != 0) {
      name.resize(std::wcslen(name.c_str()));
      if (!Utf8FromWide(name, kind.type)) kind.type.clear();
      if (name == L"FAT" || name == L"FAT12" || name == L"FAT16" || name == L"FAT32") {
        kind.family = FileSystemFamily::kFat;
      } else if (name == L"exFAT") {
        kind.family = FileSystemFamily::kExfat;
      }
    }
  }
  // Whatever the server keeps the files on, the share gives them the owner and rights it maps.
  std::wstring root(MAX_PATH + 1, L'\0');
  if (::GetVolumePathNameW(wide.c_str(), root.data(), static_cast<DWORD>(root.size())) != 0) {
    root.resize(std::wcslen(root.c_str()));
    if (::GetDriveTypeW(root.c_str()) == DRIVE_REMOTE) kind.family = FileSystemFamily::kShare;
  }
  return kind;
}

std::string WindowsFileSystem::Resolve(const std::string& path) const {
  const bool absolute = (!path.empty() && (path.front() == '/' || path.front() == '\\')) ||
                        (path.size() >= 2 && path[1] == ':');
  if (base_ == "." || absolute) return path.empty() ? "." : path;
  if (path.empty() || path == ".") return base_;
  const char last = base_.back();
  return last == '/' || last == '\\' ? base_ + path : base_ + "\\" + path;
}

Status WindowsFileSystem::ListDirectory(const std::string& directory,
                                        std::vector<std::string>& names) {
  names.clear();
  std::wstring pattern;
  if (!WideFromUtf8(Resolve(directory), pattern)) return WindowsError(ERROR_INVALID_NAME);
  pattern += L"\\*";
  WIN32_FIND_DATAW found{};
  const HANDLE search =
      ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                         FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    // The root of a drive has no "." and "..", so an empty one has no entry at all.
    if (::GetLastError() == ERROR_FILE_NOT_FOUND) return Status();
    return LastWindowsError();
  }
  Status failure;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    std::string utf8;
    // A name that is not whole UTF-16 can be none of the game's names, and its UTF-8 form would
    // not open it again.
    if (Utf8FromWide(name, utf8)) names.push_back(std::move(utf8));
  } while (::FindNextFileW(search, &found));
  if (::GetLastError() != ERROR_NO_MORE_FILES) failure = LastWindowsError();
  ::FindClose(search);
  return failure;
}

Status WindowsFileSystem::Inspect(const std::string& path, EntryInfo& info) {
  std::wstring wide;
  if (!WideFromUtf8(Resolve(path), wide)) return WindowsError(ERROR_INVALID_NAME);
  // Opened for its attributes only, which no sharing mode of another program refuses.
  const HANDLE handle =
      ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastWindowsError();
  BY_HANDLE_FILE_INFORMATION information{};
  const bool known = ::GetFileInformationByHandle(handle, &information) != 0;
  const Status failure = known ? Status() : LastWindowsError();
  ::CloseHandle(handle);
  if (!known) return failure;
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return WindowsError(ERROR_ACCESS_DENIED);
  info = EntryInfo{};
  const bool directory = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const bool device = (information.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0;
  info.kind = directory ? EntryKind::kDirectory : device ? EntryKind::kOther : EntryKind::kRegular;
  info.size = directory ? 0
                        : (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) |
                              information.nFileSizeLow;
  const bool read_only = (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  info.mode = (read_only ? 0444u : 0666u) | (directory ? 0111u : 0u);
  info.modified_time = UnixSeconds(information.ftLastWriteTime);
  info.identity.device = information.dwVolumeSerialNumber;
  info.identity.inode =
      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
  return Status();
}

Status WindowsFileSystem::CheckWritable(const std::string& path) {
  // Asked the only way Windows answers for certain: by opening the entry for writing, which for a
  // directory means for adding entries to it. Nothing is written; the handle is closed at once.
  const std::string resolved = Resolve(path);
  std::wstring wide;
  if (!WideFromUtf8(resolved, wide)) return WindowsError(ERROR_INVALID_NAME);
  const DWORD found = ::GetFileAttributesW(wide.c_str());
  if (found != INVALID_FILE_ATTRIBUTES && (found & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    if ((found & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return WindowsError(ERROR_ACCESS_DENIED);
    return MayAddEntries(wide);
  }
  HANDLE handle = INVALID_HANDLE_VALUE;
  const Status opened =
      OpenFile(resolved, FILE_WRITE_DATA, OPEN_EXISTING, 0, sharing_retry_time_, handle);
  if (!opened.ok()) return opened;
  ::CloseHandle(handle);
  return Status();
}

Status WindowsFileSystem::OpenDirectoryOf(const std::string& path,
                                          std::unique_ptr<FileSystem>& directory,
                                          std::string& leaf) {
  // No link among the game's files is ever followed (they are refused), so the file is where its
  // name says.
  const auto separator = path.find_last_of("/\\");
  const std::string parent = separator == std::string::npos ? "." : path.substr(0, separator);
  leaf = separator == std::string::npos ? path : path.substr(separator + 1);
  directory = std::make_unique<WindowsFileSystem>(Resolve(parent), sharing_retry_time_);
  return Status();
}

Status WindowsFileSystem::OpenExisting(const std::string& path, std::unique_ptr<File>& file) {
  return Open(path, /*writable=*/true, file);
}

Status WindowsFileSystem::OpenForReading(const std::string& path, std::unique_ptr<File>& file) {
  return Open(path, /*writable=*/false, file);
}

Status WindowsFileSystem::OpenNoLink(const std::string& path, bool writable,
                                     std::unique_ptr<File>& file) {
  // Every open here is one already: OpenFile opens the entry itself, never what a link or
  // junction leads to, and refuses it.
  return Open(path, writable, file);
}

Status WindowsFileSystem::Open(const std::string& path, bool writable,
                               std::unique_ptr<File>& file) {
  auto owner = std::make_unique<WindowsFile>(writable);
  const DWORD access = writable ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (const Status opened =
          OpenFile(Resolve(path), access, OPEN_EXISTING, 0, sharing_retry_time_, handle);
      !opened.ok()) {
    return opened;
  }
  owner->Adopt(handle);
  file = std::move(owner);
  return Status();
}

Status WindowsFileSystem::CreateExclusive(const std::string& path, std::uint32_t mode,
                                          std::unique_ptr<File>& file) {
  // Allocated first: once the file exists, nothing may fail before it has an owner.
  auto owner = std::make_unique<WindowsFile>(true);
  const DWORD attributes = (mode & 0222) == 0 ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
  HANDLE handle = INVALID_HANDLE_VALUE;
  // DELETE access and every sharing mode, so that a rename or a removal by name meets no handle
  // of ours that refuses it (the replacement closes its working file before the rename all the
  // same, as a share requires).
  if (const Status created = OpenFile(Resolve(path), GENERIC_READ | GENERIC_WRITE | DELETE,
                                      CREATE_NEW, attributes, sharing_retry_time_, handle);
      !created.ok()) {
    return created;
  }
  owner->Adopt(handle);
  file = std::move(owner);
  return Status();
}

Status WindowsFileSystem::Rename(const std::string& from, const std::string& to) {
  std::wstring wide_from;
  std::wstring wide_to;
  if (!WideFromUtf8(Resolve(from), wide_from) || !WideFromUtf8(Resolve(to), wide_to)) {
    return WindowsError(ERROR_INVALID_NAME);
  }
  // Write-through: the call returns once the rename is on the disk, which is why the directory
  // needs no flush of its own.
  // A replaced file that another program holds open without sharing its deletion refuses the
  // rename as access denied, so that is tried again too.
  const DWORD code =
      RetryWhileShared(sharing_retry_time_, /*access_denied_too=*/true, [&]() -> DWORD {
        return ::MoveFileExW(wide_from.c_str(), wide_to.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
                   ? 0
                   : ::GetLastError();
      });
  return WindowsError(code);
}

Status WindowsFileSystem::Remove(const std::string& path) {
  std::wstring wide;
  if (!WideFromUtf8(Resolve(path), wide)) return WindowsError(ERROR_INVALID_NAME);
  if (::DeleteFileW(wide.c_str())) return Status();
  const DWORD code = ::GetLastError();
  // Another program holds the file without sharing its deletion. Busy, as a file that a share
  // still holds: the caller's wait for that (RemoveWhileBusy) then applies here too, and a break
  // can end it.
  if (RefusedBySharing(code)) return WindowsError(code, ErrorKind::kBusy);
  return WindowsError(code);
}

Status WindowsFileSystem::FlushDirectory(const std::string& /*directory*/) {
  // Windows has no flush for a directory, and needs none: NTFS journals its directories, and the
  // rename into place is made with MOVEFILE_WRITE_THROUGH, which returns once it is durable.
  return Status();
}

Status WindowsFileSystem::TryLockDirectory() {
  if (run_lock_held_) return Status();
  if (run_lock_ == nullptr) {
    std::wstring wide;
    if (!WideFromUtf8(Resolve("."), wide)) return WindowsError(ERROR_INVALID_NAME);
    const HANDLE directory = ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (directory == INVALID_HANDLE_VALUE) return LastWindowsError();
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = ::GetFileInformationByHandle(directory, &information) != 0;
    const Status failure = known ? Status() : LastWindowsError();
    ::CloseHandle(directory);
    if (!known) return failure;
    // Global, so that a scheduled run in the services' session and a run by hand in a user's
    // session see the same lock.
    std::wstring name = L"Global\\Rankwell-run-lock-";
    for (const DWORD part : {information.dwVolumeSerialNumber, information.nFileIndexHigh,
                             information.nFileIndexLow}) {
      for (int shift = 28; shift >= 0; shift -= 4)
        name += L"0123456789ABCDEF"[(part >> shift) & 0xF];
    }
    const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name.c_str());
    if (mutex == nullptr) {
      // Made by a run of another user, whose mutex this one may not open: that run is going on.
      if (::GetLastError() == ERROR_ACCESS_DENIED) {
        return WindowsError(ERROR_ACCESS_DENIED, ErrorKind::kWouldBlock);
      }
      return LastWindowsError();
    }
    run_lock_ = mutex;
  }
  switch (::WaitForSingleObject(static_cast<HANDLE>(run_lock_), 0)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:  // its holder ended without letting go, which frees it as well
      run_lock_held_ = true;
      return Status();
    case WAIT_TIMEOUT:
      return WindowsError(WAIT_TIMEOUT, ErrorKind::kWouldBlock);
    default:
      return LastWindowsError();
  }
}

void WindowsFileSystem::UnlockDirectory() {
  if (run_lock_held_) ::ReleaseMutex(static_cast<HANDLE>(run_lock_));
  run_lock_held_ = false;
  if (run_lock_ != nullptr) ::CloseHandle(static_cast<HANDLE>(run_lock_));
  run_lock_ = nullptr;
}

WindowsFileSystem::~WindowsFileSystem() {
  UnlockDirectory();
}

}  // namespace rankwell::platform
