#include "platform/posix_platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <utility>
#include <vector>

#include "platform/native_platform.h"

namespace rankwell::platform {

Status PosixError(int error) {
  switch (error) {
    case 0:
      return Status();
    case ENOENT:
      return Status(ErrorKind::kNotFound, error);
    case ENOTDIR:
    case ENAMETOOLONG:
      return Status(ErrorKind::kPathNotFound, error);
    case EMFILE:
    case ENFILE:
      return Status(ErrorKind::kTooManyOpenFiles, error);
    case EACCES:
    case EPERM:
      return Status(ErrorKind::kAccessDenied, error);
    case EISDIR:
      return Status(ErrorKind::kIsDirectory, error);
    case EROFS:
      return Status(ErrorKind::kReadOnlyMedium, error);
    case EIO:
      return Status(ErrorKind::kDeviceError, error);
    case ENOSPC:
    case EDQUOT:
    case EFBIG:  // beyond the process's file-size limit
      return Status(ErrorKind::kNoSpace, error);
    case ENOMEM:
      return Status(ErrorKind::kOutOfMemory, error);
#if EAGAIN != EWOULDBLOCK
    case EAGAIN:
#endif
    case EWOULDBLOCK:
      return Status(ErrorKind::kWouldBlock, error);
    case EEXIST:
      return Status(ErrorKind::kAlreadyExists, error);
    default:
      return Status(ErrorKind::kOther, error);
  }
}

namespace {

FileIdentity IdentityOf(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

class PosixFile final : public File {
 public:
  explicit PosixFile(bool writable) : descriptor_(-1), writable_(writable) {}
  void Adopt(int descriptor) { descriptor_ = descriptor; }
  ~PosixFile() override {
    if (descriptor_ >= 0) ::close(descriptor_);
  }

  Status ReadAt(std::uint64_t offset, void* buffer, std::size_t length,
                std::size_t& transferred) override {
    auto* bytes = static_cast<char*>(buffer);
    return TransferWhole(length, transferred, [&](std::size_t done, std::size_t& moved) {
      ssize_t got = 0;
      do {
        got = ::pread(descriptor_, bytes + done, length - done, static_cast<off_t>(offset + done));
      } while (got < 0 && errno == EINTR);
      if (got < 0) return PosixError(errno);
      moved = static_cast<std::size_t>(got);
      return Status();
    });
  }

  Status WriteAt(std::uint64_t offset, const void* buffer, std::size_t length,
                 std::size_t& transferred) override {
    const auto* bytes = static_cast<const char*>(buffer);
    return TransferWhole(length, transferred, [&](std::size_t done, std::size_t& moved) {
      ssize_t put = 0;
      do {
        put = ::pwrite(descriptor_, bytes + done, length - done, static_cast<off_t>(offset + done));
      } while (put < 0 && errno == EINTR);
      if (put < 0) return PosixError(errno);
      moved = static_cast<std::size_t>(put);
      return Status();
    });
  }

  Status Size(std::uint64_t& size) override {
    struct stat status {};
    if (::fstat(descriptor_, &status) != 0) return PosixError(errno);
    size = static_cast<std::uint64_t>(status.st_size);
    return Status();
  }

  Status Identify(FileIdentity& identity) override {
    struct stat status {};
    if (::fstat(descriptor_, &status) != 0) return PosixError(errno);
    identity = IdentityOf(status);
    return Status();
  }

  Status TryLock() override {
    int result;
    do {
      result = ::flock(descriptor_, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result == 0 ? Status() : PosixError(errno);
  }

  Status SetMode(std::uint32_t mode) override {
    // fchmod itself would not ask how the file was opened.
    if (!writable_) return PosixError(EBADF);
    return ::fchmod(descriptor_, static_cast<mode_t>(mode)) == 0 ? Status() : PosixError(errno);
  }

  Status SetOwner(std::uint32_t owner, std::uint32_t group) override {
    if (!writable_) return PosixError(EBADF);
    if (::fchown(descriptor_, static_cast<uid_t>(owner), static_cast<gid_t>(group)) == 0) {
      return Status();
    }
    // An owner that this process's user namespace cannot name is refused with EINVAL: as much a
    // refusal to give the file away as EPERM.
    if (errno == EINVAL) return Status(ErrorKind::kAccessDenied, EINVAL);
    return PosixError(errno);
  }

  Status Flush() override { return ::fdatasync(descriptor_) == 0 ? Status() : PosixError(errno); }

  void StartFlush(std::uint64_t offset, std::uint64_t length) override {
#ifdef __linux__
    // Starts the writeback of those pages without waiting for it; fdatasync still waits for all.
    ::sync_file_range(descriptor_, static_cast<off_t>(offset), static_cast<off_t>(length),
                      SYNC_FILE_RANGE_WRITE);
#else
    static_cast<void>(offset);
    static_cast<void>(length);
#endif
  }

  Status Close() override {
    const int descriptor = descriptor_;
    descriptor_ = -1;
    // Linux releases the descriptor even when close reports an error, so it is never retried.
    return ::close(descriptor) == 0 ? Status() : PosixError(errno);
  }

 private:
  int descriptor_;
  bool writable_;
};

Status OpenWith(const std::string& path, int flags, mode_t mode, std::unique_ptr<File>& file) {
  // Allocated first: once open has created a file (a lock, say), nothing may fail before the
  // file has an owner that removes it again.
  auto handle = std::make_unique<PosixFile>((flags & O_ACCMODE) != O_RDONLY);
  int descriptor;
  do {
    descriptor = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return PosixError(errno);
  handle->Adopt(descriptor);
  file = std::move(handle);
  return Status();
}

volatile sig_atomic_t break_requested = 0;

// Every signal whose default action ends the process and that another process (a scheduler, an
// operator's kill, a timer the run never set) may send. Left at their defaults, they would end
// the run wherever it stands, with the data lock or the working file still in place. Signals
// that report a fault of the process itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS,
// SIGABRT) are not among them: a run that goes on after one of those has nothing left to trust.
std::vector<int> StopSignals() {
  std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT,   SIGUSR1, SIGUSR2, SIGALRM,
                              SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO};
#ifdef SIGSTKFLT
  signals.push_back(SIGSTKFLT);
#endif
#ifdef SIGPWR
  signals.push_back(SIGPWR);
#endif
#ifdef SIGRTMIN
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) signals.push_back(number);
#endif
  return signals;
}

extern "C" void NoteBreak(int /*signal_number*/) {
  break_requested = 1;
}

}  // namespace

PosixFileSystem::PosixFileSystem(std::string base) : base_(base.empty() ? "." : std::move(base)) {}

std::string PosixFileSystem::Resolve(const std::string& path) const {
  if (base_ == "." || (!path.empty() && path.front() == '/')) return path;
  if (path.empty() || path == ".") return base_;
  return base_.back() == '/' ? base_ + path : base_ + "/" + path;
}

Status PosixFileSystem::ListDirectory(const std::string& directory,
                                      std::vector<std::string>& names) {
  names.clear();
  DIR* stream = ::opendir(Resolve(directory).c_str());
  if (stream == nullptr) return PosixError(errno);
  Status failure;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(stream);
    if (entry == nullptr) {
      failure = PosixError(errno);
      break;
    }
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(stream);
  return failure;
}

Status PosixFileSystem::Inspect(const std::string& path, EntryInfo& info) {
  const std::string full = Resolve(path);
  struct stat status {};
  if (::lstat(full.c_str(), &status) != 0) return PosixError(errno);
  info = EntryInfo{};
  info.is_symlink = S_ISLNK(status.st_mode);
  if (info.is_symlink && ::stat(full.c_str(), &status) != 0) {
    if (errno != ENOENT && errno != ELOOP) return PosixError(errno);
    return Status();  // a dangling link: kOther, size 0
  }
  info.kind = S_ISREG(status.st_mode)   ? EntryKind::kRegular
              : S_ISDIR(status.st_mode) ? EntryKind::kDirectory
                                        : EntryKind::kOther;
  info.size = static_cast<std::uint64_t>(status.st_size);
  info.mode = static_cast<std::uint32_t>(status.st_mode & 07777);
  info.modified_time = static_cast<std::int64_t>(status.st_mtim.tv_sec);
  info.identity = IdentityOf(status);
  info.owner = static_cast<std::uint32_t>(status.st_uid);
  info.group = static_cast<std::uint32_t>(status.st_gid);
  return Status();
}

Status PosixFileSystem::CheckWritable(const std::string& path) {
  return ::faccessat(AT_FDCWD, Resolve(path).c_str(), W_OK, AT_EACCESS) == 0 ? Status()
                                                                             : PosixError(errno);
}

Status PosixFileSystem::ResolveLinks(const std::string& path, std::string& resolved) {
  char* absolute = ::realpath(Resolve(path).c_str(), nullptr);
  if (absolute == nullptr) return PosixError(errno);
  resolved = absolute;
  std::free(absolute);
  return Status();
}

Status PosixFileSystem::OpenExisting(const std::string& path, std::unique_ptr<File>& file) {
  return OpenWith(Resolve(path), O_RDWR, 0, file);
}

Status PosixFileSystem::OpenForReading(const std::string& path, std::unique_ptr<File>& file) {
  // A FIFO would block the open until a writer came, and a terminal would become ours.
  return OpenWith(Resolve(path), O_RDONLY | O_NONBLOCK | O_NOCTTY, 0, file);
}

Status PosixFileSystem::CreateExclusive(const std::string& path, std::uint32_t mode,
                                        std::unique_ptr<File>& file) {
  return OpenWith(Resolve(path), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, static_cast<mode_t>(mode),
                  file);
}

Status PosixFileSystem::Rename(const std::string& from, const std::string& to) {
  return ::rename(Resolve(from).c_str(), Resolve(to).c_str()) == 0 ? Status() : PosixError(errno);
}

Status PosixFileSystem::Remove(const std::string& path) {
  return ::unlink(Resolve(path).c_str()) == 0 ? Status() : PosixError(errno);
}

Status PosixFileSystem::FlushDirectory(const std::string& directory) {
  std::unique_ptr<File> handle;
  const int flags = O_RDONLY | O_DIRECTORY;
  if (const Status opened = OpenWith(Resolve(directory), flags, 0, handle); !opened.ok()) {
    return opened;
  }
  const Status flushed = handle->Flush();
  const Status closed = handle->Close();
  return flushed.ok() ? closed : flushed;
}

Status PosixFileSystem::TryLockDirectory() {
  if (!run_lock_) {
    if (const Status opened = OpenWith(Resolve("."), O_RDONLY | O_DIRECTORY, 0, run_lock_);
        !opened.ok()) {
      return opened;
    }
  }
  return run_lock_->TryLock();
}

void PosixFileSystem::UnlockDirectory() {
  if (run_lock_) run_lock_->Close();
  run_lock_.reset();
}

namespace {

// A process started with standard input, output or error closed would hand that number to the
// next file it opens, and console text would then be written into the game's files. Each closed
// one is given /dev/null first.
void OpenClosedStandardStreams() {
  for (int expected = STDIN_FILENO; expected <= STDERR_FILENO; ++expected) {
    if (::fcntl(expected, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != expected) ::close(opened);  // a lower one was free after all
  }
}

}  // namespace

PosixConsole::PosixConsole() {
  OpenClosedStandardStreams();
  is_terminal_ = ::isatty(STDOUT_FILENO) == 1;
}

void PosixConsole::Clear() {
  if (is_terminal_) Write("\x1b[H\x1b[2J");
}

void PosixConsole::Write(std::string_view text) {
  while (!text.empty()) {
    const ssize_t put = ::write(STDOUT_FILENO, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(put));
  }
}

NativeBreakWatch::NativeBreakWatch() {
  struct sigaction action {};
  action.sa_handler = NoteBreak;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal_number : StopSignals()) ::sigaction(signal_number, &action, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
  ::sigaction(SIGPIPE, &ignore, nullptr);
}

bool NativeBreakWatch::Requested() {
  return break_requested != 0;
}

bool NativeBreakWatch::PauseUnlessBreak(std::chrono::milliseconds pause) {
  if (Requested()) return true;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(pause);
  timespec remaining{};
  remaining.tv_sec = static_cast<time_t>(seconds.count());
  remaining.tv_nsec = static_cast<long>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(pause - seconds).count());
  // A signal cuts the sleep short with EINTR; the handler has set the flag by then.
  while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR && !Requested()) {
  }
  return Requested();
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

// A terminal here takes the bytes as they come; its character set is the user's choice.
Utf8Output::Utf8Output() = default;
Utf8Output::~Utf8Output() = default;

}  // namespace rankwell::platform
