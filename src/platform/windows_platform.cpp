#include "platform/windows_platform.h"

#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include <algorithm>
#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "platform/native_platform.h"
#include "platform/windows_errors.h"
#include "platform/windows_text.h"

namespace rankwell::platform {

bool WideFromUtf8(std::string_view utf8, std::wstring& wide) {
  wide.clear();
  if (utf8.empty()) return true;
  if (utf8.size() > static_cast<std::size_t>(INT_MAX)) return false;
  const int length = static_cast<int>(utf8.size());
  const int needed =
      ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, nullptr, 0);
  if (needed <= 0) return false;
  wide.resize(static_cast<std::size_t>(needed));
  return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, wide.data(),
                               needed) == needed;
}

bool Utf8FromWide(std::wstring_view wide, std::string& utf8) {
  utf8.clear();
  if (wide.empty()) return true;
  if (wide.size() > static_cast<std::size_t>(INT_MAX)) return false;
  const int length = static_cast<int>(wide.size());
  const int needed = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), length,
                                           nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return false;
  utf8.resize(static_cast<std::size_t>(needed));
  return ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), length, utf8.data(),
                               needed, nullptr, nullptr) == needed;
}

void FailWritesBeyondTheFileSizeLimit() {}

std::vector<std::string> CommandLineArguments(int /*argc*/, char** /*argv*/) {
  // The C runtime's argv is in the ANSI code page, which loses whatever it cannot spell; the
  // wide command line has every character.
  std::vector<std::string> arguments;
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return arguments;
  for (int i = 1; i < count; ++i) {
    std::string utf8;
    if (!Utf8FromWide(wide[i], utf8)) utf8 = "\xEF\xBF\xBD";
    arguments.push_back(std::move(utf8));
  }
  ::LocalFree(wide);
  return arguments;
}

namespace {

Status LastError() {
  return WindowsError(::GetLastError());
}

// Another program's open file (the game's, say) refuses us until it is closed.
bool RefusedBySharing(DWORD code) {
  return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Seconds since 1970 for a time in 100-nanosecond steps since 1601.
std::int64_t UnixSeconds(const FILETIME& time) {
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  constexpr std::int64_t kTicksFrom1601To1970 = 116444736000000000LL;
  return (static_cast<std::int64_t>(ticks) - kTicksFrom1601To1970) / 10000000LL;
}

OVERLAPPED AtOffset(std::uint64_t offset) {
  OVERLAPPED position{};
  position.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  position.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return position;
}

// Transfers of at most this many bytes per call, so that the count fits a DWORD.
constexpr std::size_t kLargestTransfer = 1u << 30;

class WindowsFile final : public File {
 public:
  explicit WindowsFile(bool writable) : handle_(INVALID_HANDLE_VALUE), writable_(writable) {}
  void Adopt(HANDLE handle) { handle_ = handle; }
  ~WindowsFile() override {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }

  Status ReadAt(std::uint64_t offset, void* buffer, std::size_t length,
                std::size_t& transferred) override {
    auto* bytes = static_cast<char*>(buffer);
    return TransferWhole(length, transferred, [&](std::size_t done, std::size_t& moved) {
      const auto chunk = static_cast<DWORD>(std::min(length - done, kLargestTransfer));
      OVERLAPPED position = AtOffset(offset + done);
      DWORD got = 0;
      if (!::ReadFile(handle_, bytes + done, chunk, &got, &position)) {
        if (::GetLastError() == ERROR_HANDLE_EOF) return Status();  // the file ends here
        return LastError();
      }
      moved = got;
      return Status();
    });
  }

  Status WriteAt(std::uint64_t offset, const void* buffer, std::size_t length,
                 std::size_t& transferred) override {
    const auto* bytes = static_cast<const char*>(buffer);
    return TransferWhole(length, transferred, [&](std::size_t done, std::size_t& moved) {
      const auto chunk = static_cast<DWORD>(std::min(length - done, kLargestTransfer));
      OVERLAPPED position = AtOffset(offset + done);
      DWORD put = 0;
      if (!::WriteFile(handle_, bytes + done, chunk, &put, &position)) return LastError();
      moved = put;
      return Status();
    });
  }

  Status Size(std::uint64_t& size) override {
    LARGE_INTEGER value{};
    if (!::GetFileSizeEx(handle_, &value)) return LastError();
    size = static_cast<std::uint64_t>(value.QuadPart);
    return Status();
  }

  Status Identify(FileIdentity& identity) override {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(handle_, &information)) return LastError();
    identity.device = information.dwVolumeSerialNumber;
    identity.inode =
        (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    return Status();
  }

  Status TryLock() override {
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

  Status SetMode(std::uint32_t mode) override {
    if (!writable_) return WindowsError(ERROR_ACCESS_DENIED);
    // The read-only attribute is all there is of the permission bits here.
    FILE_BASIC_INFO basic{};
    if (!::GetFileInformationByHandleEx(handle_, FileBasicInfo, &basic, sizeof basic)) {
      return LastError();
    }
    const bool read_only = (mode & 0222) == 0;
    DWORD attributes = basic.FileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL);
    attributes = read_only ? attributes | FILE_ATTRIBUTE_READONLY
                           : attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    if (attributes == basic.FileAttributes) return Status();
    basic.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
    if (!::SetFileInformationByHandle(handle_, FileBasicInfo, &basic, sizeof basic)) {
      return LastError();
    }
    return Status();
  }

  Status SetOwner(std::uint32_t /*owner*/, std::uint32_t /*group*/) override {
    // A new file takes the access rules that its directory hands down; there is no owner and
    // group to copy.
    return Status();
  }

  Status Flush() override {
    if (!writable_) return Status();  // nothing was written through this handle
    return ::FlushFileBuffers(handle_) ? Status() : LastError();
  }

  Status Close() override {
    const HANDLE handle = std::exchange(handle_, INVALID_HANDLE_VALUE);
    return ::CloseHandle(handle) ? Status() : LastError();
  }

 private:
  HANDLE handle_;
  bool writable_;
};

// Repeats `attempt` while another program's open file refuses it (and, with `access_denied_too`,
// while access is denied), up to `limit`; gives the last Windows error code (0 for success).
template <typename Attempt>
DWORD RetryWhileShared(std::chrono::milliseconds limit, bool access_denied_too, Attempt attempt) {
  const ULONGLONG start = ::GetTickCount64();
  for (;;) {
    const DWORD code = attempt();
    if (!RefusedBySharing(code) && !(access_denied_too && code == ERROR_ACCESS_DENIED)) {
      return code;
    }
    const ULONGLONG waited = ::GetTickCount64() - start;
    if (waited >= static_cast<ULONGLONG>(limit.count())) return code;
    ::Sleep(static_cast<DWORD>(
        std::min<ULONGLONG>(100, static_cast<ULONGLONG>(limit.count()) - waited)));
  }
}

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
    const Status failure = LastError();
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

// Whether this process may add entries to the directory, judged by the directory's access rules
// against the process's own token, as the system judges a creation in it. (An open of the
// directory for adding entries is not asked, as not every layer under the API checks it there.)
Status MayAddEntries(const std::wstring& directory) {
  constexpr SECURITY_INFORMATION kWanted =
      OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  DWORD needed = 0;
  ::GetFileSecurityW(directory.c_str(), kWanted, nullptr, 0, &needed);
  if (needed == 0) return LastError();
  std::vector<unsigned char> descriptor(needed);
  if (!::GetFileSecurityW(directory.c_str(), kWanted, descriptor.data(), needed, &needed)) {
    return LastError();
  }
  HANDLE process_token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &process_token)) {
    return LastError();
  }
  HANDLE token = nullptr;
  const bool duplicated = ::DuplicateToken(process_token, SecurityImpersonation, &token) != 0;
  const Status failure = duplicated ? Status() : LastError();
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
  const Status check_failure = checked ? Status() : LastError();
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
    return LastError();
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
  if (::GetLastError() != ERROR_NO_MORE_FILES) failure = LastError();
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
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  BY_HANDLE_FILE_INFORMATION information{};
  const bool known = ::GetFileInformationByHandle(handle, &information) != 0;
  const Status failure = known ? Status() : LastError();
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

bool WindowsFileSystem::RunsAsAdministrator() {
  // Rights on Windows are the files' access lists, judged for whoever runs the tool; there is
  // no identity of a directory's owner to take.
  return false;
}

bool WindowsFileSystem::KnowsUser(std::uint32_t /*user*/) {
  // Never asked: a run on Windows takes no identity.
  return false;
}

Status WindowsFileSystem::TakeIdentity(std::uint32_t /*user*/, std::uint32_t /*group*/) {
  return WindowsError(ERROR_NOT_SUPPORTED);
}

Status WindowsFileSystem::OpenExisting(const std::string& path, std::unique_ptr<File>& file) {
  return Open(path, /*writable=*/true, file);
}

Status WindowsFileSystem::OpenForReading(const std::string& path, std::unique_ptr<File>& file) {
  return Open(path, /*writable=*/false, file);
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
  // DELETE access and every sharing mode, so that the file can be renamed into place while open.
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
  return ::DeleteFileW(wide.c_str()) ? Status() : LastError();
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
    if (directory == INVALID_HANDLE_VALUE) return LastError();
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = ::GetFileInformationByHandle(directory, &information) != 0;
    const Status failure = known ? Status() : LastError();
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
      return LastError();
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
      return LastError();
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

namespace {

// Set from the console's control handler, which Windows runs on a thread of its own.
volatile LONG break_requested = 0;
HANDLE break_event = nullptr;

BOOL WINAPI NoteBreak(DWORD event) {
  ::InterlockedExchange(&break_requested, 1);
  if (break_event != nullptr) ::SetEvent(break_event);
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      return TRUE;
    default:
      // Closing the window, logging off or shutting down: Windows ends the process as soon as
      // this handler returns. Holding it here lets the run reach its next safe point and end
      // there, which ends this thread too; Windows' own grace time is the outer bound.
      ::Sleep(INFINITE);
      return TRUE;
  }
}

}  // namespace

namespace {

bool IsConsoleHandle(void* handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         ::GetConsoleMode(static_cast<HANDLE>(handle), &mode) != 0;
}

// Every line end becomes CR LF; a handle that cannot take the text drops it (see Console::Write).
void WriteLines(void* handle, std::string_view text) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  std::string lines;
  lines.reserve(text.size() + 8);
  for (const char c : text) {
    if (c == '\n') lines += '\r';
    lines += c;
  }
  std::string_view bytes = lines;
  while (!bytes.empty()) {
    DWORD put = 0;
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 16));
    if (!::WriteFile(static_cast<HANDLE>(handle), bytes.data(), chunk, &put, nullptr) || put == 0) {
      return;
    }
    bytes.remove_prefix(put);
  }
}

}  // namespace

WindowsConsole::WindowsConsole()
    : output_(::GetStdHandle(STD_OUTPUT_HANDLE)), error_(::GetStdHandle(STD_ERROR_HANDLE)) {
  is_console_ = IsConsoleHandle(output_);
  error_is_console_ = IsConsoleHandle(error_);
}

void WindowsConsole::Clear() {
  if (!is_console_) return;
  const auto output = static_cast<HANDLE>(output_);
  CONSOLE_SCREEN_BUFFER_INFO screen{};
  if (!::GetConsoleScreenBufferInfo(output, &screen)) return;
  const auto cells = static_cast<DWORD>(screen.dwSize.X) * static_cast<DWORD>(screen.dwSize.Y);
  const COORD home{0, 0};
  DWORD written = 0;
  ::FillConsoleOutputCharacterA(output, ' ', cells, home, &written);
  ::FillConsoleOutputAttribute(output, screen.wAttributes, cells, home, &written);
  ::SetConsoleCursorPosition(output, home);
}

void WindowsConsole::Write(std::string_view text) {
  WriteLines(output_, text);
}

void WindowsConsole::WriteError(std::string_view text) {
  WriteLines(error_, text);
}

bool WindowsConsole::ErrorIsTerminal() {
  return error_is_console_;
}

NativeBreakWatch::NativeBreakWatch() {
  break_event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // A process started in a new process group has Ctrl-C switched off; this switches it on again.
  ::SetConsoleCtrlHandler(nullptr, FALSE);
  ::SetConsoleCtrlHandler(NoteBreak, TRUE);
}

bool NativeBreakWatch::Requested() {
  return ::InterlockedCompareExchange(&break_requested, 0, 0) != 0;
}

bool NativeBreakWatch::PauseUnlessBreak(std::chrono::milliseconds pause) {
  if (Requested()) return true;
  const auto milliseconds = static_cast<DWORD>(
      std::clamp<std::chrono::milliseconds::rep>(pause.count(), 0, INFINITE - 1));
  if (break_event != nullptr) {
    ::WaitForSingleObject(break_event, milliseconds);
  } else {
    ::Sleep(milliseconds);
  }
  return Requested();
}

}  // namespace rankwell::platform
