#include "platform/posix_platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <utility>
#include <vector>

#include "platform/native_platform.h"
#include "platform/posix_errors.h"

namespace rankwell::platform {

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
    if (errno == EINVAL) return PosixError(EINVAL, ErrorKind::kAccessDenied);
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

PosixFileSystem::PosixFileSystem(std::string base) {
  if (base.empty()) base = ".";
  do {
    directory_ = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (directory_ < 0 && errno == EINTR);
  if (directory_ < 0) open_failure_ = errno;
}

PosixFileSystem::PosixFileSystem(int directory) : directory_(directory) {}

PosixFileSystem::~PosixFileSystem() {
  if (directory_ >= 0) ::close(directory_);
}

namespace {

constexpr int kMaxLinkHops = 40;

// A descriptor closed on the way out.
class Descriptor {
 public:
  Descriptor() = default;
  ~Descriptor() { Reset(-1); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

std::deque<std::string> PartsOf(const std::string& path) {
  std::deque<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    const std::size_t end = slash == std::string::npos ? path.size() : slash;
    if (end > start) parts.push_back(path.substr(start, end - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return parts;
}

int ReadLinkAt(int directory, const std::string& name, std::string& target) {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t length = ::readlinkat(directory, name.c_str(), buffer.data(), buffer.size());
    if (length < 0) return errno;
    if (static_cast<std::size_t>(length) < buffer.size()) {
      target.assign(buffer.data(), static_cast<std::size_t>(length));
      return 0;
    }
    buffer.resize(buffer.size() * 2);
  }
}

int OpenAt(int directory, const std::string& name, int flags, mode_t mode) {
  int descriptor;
  do {
    descriptor = ::openat(directory, name.c_str(), flags | O_CLOEXEC, mode);
  } while (descriptor < 0 && errno == EINTR);
  return descriptor;
}

void Describe(const struct stat& status, EntryInfo& info) {
  info.kind = S_ISREG(status.st_mode)   ? EntryKind::kRegular
              : S_ISDIR(status.st_mode) ? EntryKind::kDirectory
                                        : EntryKind::kOther;
  info.size = static_cast<std::uint64_t>(status.st_size);
  info.mode = static_cast<std::uint32_t>(status.st_mode & 07777);
  info.modified_time = static_cast<std::int64_t>(status.st_mtim.tv_sec);
  info.identity = IdentityOf(status);
  info.owner = static_cast<std::uint32_t>(status.st_uid);
  info.group = static_cast<std::uint32_t>(status.st_gid);
}

}  // namespace

// Where a name of the game directory leads: a directory (the game directory itself or one that
// links lead into) and the last part of the name in it.
struct PosixFileSystem::Place {
  int directory = -1;
  std::string leaf;
  Descriptor owned;  // `directory` when it is not the game directory

  // Goes on from `descriptor`, closed on the way out when `owning`.
  void Enter(int descriptor, bool owning) {
    owned.Reset(owning ? descriptor : -1);
    directory = descriptor;
  }
  // Goes on from the root directory; an errno value.
  int EnterRoot() {
    const int root = OpenAt(AT_FDCWD, "/", O_PATH | O_DIRECTORY, 0);
    const int failure = root < 0 ? errno : 0;
    Enter(root, true);
    return failure;
  }
};

namespace {

bool TrustsLink(const struct stat& link) {
  // A link that another user made may point wherever that user likes, also at a file this run
  // may read or write and that user may not: it is not followed. The run's own user and root
  // already have every right the link could lead to.
  return link.st_uid == ::geteuid() || link.st_uid == 0;
}

// The target of the link `name` in `directory`, whose status is `link`, when the link may be
// followed and `hops` links on the way are not too many; an errno value.
int ReadTrustedLink(int directory, const std::string& name, const struct stat& link, int hops,
                    std::string& target) {
  if (!TrustsLink(link)) return EACCES;
  if (hops > kMaxLinkHops) return ELOOP;
  if (const int failure = ReadLinkAt(directory, name, target)) return failure;
  return target.empty() ? ENOENT : 0;
}

// A directory that is missing, on the way to a name or asked for itself: Windows calls that a
// path not found, and so does the tool.
Status DirectoryError(int error) {
  return error == ENOENT ? PosixError(error, ErrorKind::kPathNotFound) : PosixError(error);
}

}  // namespace

Status PosixFileSystem::Locate(const std::string& path, bool follow_last, Place& place) const {
  if (directory_ < 0) return PosixError(open_failure_);
  place.Enter(directory_, false);
  place.leaf = ".";
  std::deque<std::string> pending = PartsOf(path);
  if (!path.empty() && path.front() == '/') {
    if (const int failure = place.EnterRoot()) return PosixError(failure);
  }
  int hops = 0;
  while (!pending.empty()) {
    const std::string part = pending.front();
    pending.pop_front();
    const bool last = pending.empty();
    struct stat status {};
    if (::fstatat(place.directory, part.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (last && errno == ENOENT) {
        place.leaf = part;  // what is done with a missing name is the caller's matter
        return Status();
      }
      return last ? PosixError(errno) : DirectoryError(errno);
    }
    if (S_ISLNK(status.st_mode) && (follow_last || !last)) {
      std::string target;
      if (const int failure = ReadTrustedLink(place.directory, part, status, ++hops, target)) {
        return last ? PosixError(failure) : DirectoryError(failure);
      }
      if (target.front() == '/') {
        if (const int failure = place.EnterRoot()) return PosixError(failure);
      }
      const std::deque<std::string> parts = PartsOf(target);
      pending.insert(pending.begin(), parts.begin(), parts.end());
      if (pending.empty()) place.leaf = ".";  // a link to "/"
      continue;
    }
    if (last) {
      place.leaf = part;
      return Status();
    }
    // A directory on the way, held open so that no rename or link swapped in meanwhile can send
    // the rest of the way elsewhere.
    const int next = OpenAt(place.directory, part, O_PATH | O_DIRECTORY | O_NOFOLLOW, 0);
    if (next < 0) return DirectoryError(errno);
    place.Enter(next, true);
  }
  return Status();
}

Status PosixFileSystem::ListDirectory(const std::string& directory,
                                      std::vector<std::string>& names) {
  names.clear();
  Place place;
  if (Status located = Locate(directory, true, place); !located.ok()) return located;
  const int descriptor =
      OpenAt(place.directory, place.leaf, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0);
  if (descriptor < 0) return DirectoryError(errno);
  DIR* stream = ::fdopendir(descriptor);
  if (stream == nullptr) {
    const int failure = errno;
    ::close(descriptor);
    return PosixError(failure);
  }
  int failure = 0;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(stream);
    if (entry == nullptr) {
      failure = errno;
      break;
    }
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(stream);
  return PosixError(failure);
}

Status PosixFileSystem::Inspect(const std::string& path, EntryInfo& info) {
  info = EntryInfo{};
  Place place;
  if (Status located = Locate(path, false, place); !located.ok()) return located;
  struct stat status {};
  if (::fstatat(place.directory, place.leaf.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return PosixError(errno);
  }
  if (!S_ISLNK(status.st_mode)) {
    Describe(status, info);
    return Status();
  }
  info.is_symlink = true;
  if (!TrustsLink(status)) {
    info.link_refused = true;  // its target is not looked at
    return Status();
  }
  Place target;
  const Status located = Locate(path, true, target);
  if (located.ok() &&
      ::fstatat(target.directory, target.leaf.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
    Describe(status, info);
    return Status();
  }
  const int reason = located.ok() ? errno : located.system_code();
  if (reason == EACCES) {
    info.link_refused = true;  // a link further on is another user's
    return Status();
  }
  if (reason != ENOENT && reason != ELOOP) return located.ok() ? PosixError(reason) : located;
  return Status();  // a dangling link: kOther, size 0
}

Status PosixFileSystem::CheckWritable(const std::string& path) {
  Place place;
  if (Status located = Locate(path, true, place); !located.ok()) return located;
  return ::faccessat(place.directory, place.leaf.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) ==
                 0
             ? Status()
             : PosixError(errno);
}

Status PosixFileSystem::OpenExisting(const std::string& path, std::unique_ptr<File>& file) {
  return OpenRegular(path, true, file);
}

Status PosixFileSystem::OpenForReading(const std::string& path, std::unique_ptr<File>& file) {
  return OpenRegular(path, false, file);
}

Status PosixFileSystem::OpenRegular(const std::string& path, bool writable,
                                    std::unique_ptr<File>& file) {
  Place place;
  if (Status located = Locate(path, true, place); !located.ok()) return located;
  // Only a regular file is opened: opening a device or a pipe can do something by itself (wind a
  // tape, wait for a writer). The file opened is checked to be the one looked at.
  struct stat before {};
  if (::fstatat(place.directory, place.leaf.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) {
    return PosixError(errno);
  }
  if (S_ISDIR(before.st_mode)) return PosixError(EISDIR);
  if (!S_ISREG(before.st_mode)) return PosixError(EACCES);
  auto handle = std::make_unique<PosixFile>(writable);
  // Without waiting, in case a pipe was put in its place meanwhile; the check below finds it.
  const int descriptor =
      OpenAt(place.directory, place.leaf,
             (writable ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0);
  if (descriptor < 0) return PosixError(errno);
  handle->Adopt(descriptor);
  struct stat opened {};
  if (::fstat(descriptor, &opened) != 0) return PosixError(errno);
  if (!S_ISREG(opened.st_mode) || !(IdentityOf(opened) == IdentityOf(before)))
    return PosixError(EACCES);
  const int status_flags = ::fcntl(descriptor, F_GETFL);
  if (status_flags < 0 || ::fcntl(descriptor, F_SETFL, status_flags & ~O_NONBLOCK) != 0) {
    return PosixError(errno);
  }
  file = std::move(handle);
  return Status();
}

Status PosixFileSystem::CreateExclusive(const std::string& path, std::uint32_t mode,
                                        std::unique_ptr<File>& file) {
  Place place;
  if (Status located = Locate(path, false, place); !located.ok()) return located;
  // Allocated first: once the file exists, nothing may fail before it has an owner that removes
  // it again.
  auto handle = std::make_unique<PosixFile>(true);
  const int descriptor = OpenAt(place.directory, place.leaf, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW,
                                static_cast<mode_t>(mode));
  if (descriptor < 0) return PosixError(errno);
  handle->Adopt(descriptor);
  file = std::move(handle);
  return Status();
}

Status PosixFileSystem::Rename(const std::string& from, const std::string& to) {
  Place source;
  Place destination;
  if (Status located = Locate(from, false, source); !located.ok()) return located;
  if (Status located = Locate(to, false, destination); !located.ok()) return located;
  return ::renameat(source.directory, source.leaf.c_str(), destination.directory,
                    destination.leaf.c_str()) == 0
             ? Status()
             : PosixError(errno);
}

Status PosixFileSystem::Remove(const std::string& path) {
  Place place;
  if (Status located = Locate(path, false, place); !located.ok()) return located;
  return ::unlinkat(place.directory, place.leaf.c_str(), 0) == 0 ? Status() : PosixError(errno);
}

Status PosixFileSystem::FlushDirectory(const std::string& directory) {
  Place place;
  if (Status located = Locate(directory, true, place); !located.ok()) return located;
  std::unique_ptr<PosixFile> handle = std::make_unique<PosixFile>(false);
  const int descriptor =
      OpenAt(place.directory, place.leaf, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0);
  if (descriptor < 0) return PosixError(errno);
  handle->Adopt(descriptor);
  const Status flushed = handle->Flush();
  const Status closed = handle->Close();
  return flushed.ok() ? closed : flushed;
}

Status PosixFileSystem::OpenDirectoryOf(const std::string& path,
                                        std::unique_ptr<FileSystem>& directory, std::string& leaf) {
  Place place;
  if (Status located = Locate(path, true, place); !located.ok()) return located;
  const int descriptor = OpenAt(place.directory, ".", O_RDONLY | O_DIRECTORY, 0);
  if (descriptor < 0) return PosixError(errno);
  directory.reset(new PosixFileSystem(descriptor));
  leaf = place.leaf;
  return Status();
}

Status PosixFileSystem::TryLockDirectory() {
  if (directory_ < 0) return PosixError(open_failure_);
  int result;
  do {
    result = ::flock(directory_, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? Status() : PosixError(errno);
}

void PosixFileSystem::UnlockDirectory() {
  if (directory_ >= 0) ::flock(directory_, LOCK_UN);
}

bool PosixFileSystem::RunsAsAdministrator() {
  return ::geteuid() == 0;
}

namespace {

// The groups the system's user database gives `user`, with the user's own group first; nothing
// when the database does not know the user.
bool GroupsOf(uid_t user, gid_t& primary, std::vector<gid_t>& groups) {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  while (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr) return false;
  primary = entry.pw_gid;
  int count = 32;
  for (;;) {
    groups.resize(static_cast<std::size_t>(count));
    int wanted = count;
    if (::getgrouplist(entry.pw_name, primary, groups.data(), &wanted) >= 0) {
      groups.resize(static_cast<std::size_t>(wanted));
      return true;
    }
    count = wanted > count ? wanted : count * 2;
  }
}

}  // namespace

bool PosixFileSystem::KnowsUser(std::uint32_t user) {
  gid_t primary = 0;
  std::vector<gid_t> groups;
  return GroupsOf(static_cast<uid_t>(user), primary, groups);
}

Status PosixFileSystem::TakeIdentity(std::uint32_t user, std::uint32_t group) {
  gid_t primary = static_cast<gid_t>(group);
  std::vector<gid_t> groups;
  if (!GroupsOf(static_cast<uid_t>(user), primary, groups)) groups = {primary};
  // The groups first and the user last: once the user is given up, nothing else can be changed.
  if (::setgroups(groups.size(), groups.data()) != 0) return PosixError(errno);
  if (::setgid(primary) != 0) return PosixError(errno);
  if (::setuid(static_cast<uid_t>(user)) != 0) return PosixError(errno);
  // Each step reported success; the result must also be what was asked, with no way back to root.
  if (::getuid() != user || ::geteuid() != user || ::getgid() != primary ||
      ::getegid() != primary || ::setuid(0) == 0) {
    return PosixError(EPERM);
  }
  return Status();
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

namespace {

// A console that cannot take the text drops it: see Console::Write.
void WriteAll(int descriptor, std::string_view text) {
  while (!text.empty()) {
    const ssize_t put = ::write(descriptor, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(put));
  }
}

}  // namespace

PosixConsole::PosixConsole() {
  OpenClosedStandardStreams();
  is_terminal_ = ::isatty(STDOUT_FILENO) == 1;
  error_is_terminal_ = ::isatty(STDERR_FILENO) == 1;
}

void PosixConsole::Clear() {
  if (is_terminal_) Write("\x1b[H\x1b[2J");
}

void PosixConsole::Write(std::string_view text) {
  WriteAll(STDOUT_FILENO, text);
}

void PosixConsole::WriteError(std::string_view text) {
  WriteAll(STDERR_FILENO, text);
}

bool PosixConsole::ErrorIsTerminal() {
  return error_is_terminal_;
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

void FailWritesBeyondTheFileSizeLimit() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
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
struct Utf8Output::Lines {};
Utf8Output::Utf8Output() = default;
Utf8Output::~Utf8Output() = default;

}  // namespace rankwell::platform
