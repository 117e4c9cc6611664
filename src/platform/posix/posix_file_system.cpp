#include "platform/posix/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "platform/posix/posix_errors.h"
#include "platform/posix/posix_file.h"
#include "platform/posix/posix_file_system_kind.h"
#include "platform/posix/posix_path_walk.h"

namespace rankwell::platform {
namespace {

void Describe(const struct stat& status, EntryInfo& info) {
  info.kind = S_ISREG(status.st_mode)   ? EntryKind::kRegular
              : S_ISDIR(status.st_mode) ? EntryKind::kDirectory
                                        : EntryKind::kOther;
  info.size = static_cast<std::uint64_t>(status.st_size);
  info.mode = static_cast<std::uint32_t>(status.st_mode & 07777);
  info.modified_time = static_cast<std::int64_t>(status.st_mtime);
  info.identity = IdentityOf(status);
  info.owner = static_cast<std::uint32_t>(status.st_uid);
  info.group = static_cast<std::uint32_t>(status.st_gid);
}

}  // namespace

PosixFileSystem::PosixFileSystem(std::string base) {
  if (base.empty()) base = ".";
  do {
    directory_ = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (directory_ < 0 && errno == EINTR);
  if (directory_ < 0) open_failure_ = errno;
  name_ = base;
  if (base.front() != '/') {
    // Now, while the path to it is still the one the process was started in.
    std::vector<char> path(4096);
    while (::getcwd(path.data(), path.size()) == nullptr && errno == ERANGE) {
      path.resize(path.size() * 2);
    }
    if (path[0] == '/') {
      const std::string current = path.data();
      name_ = base == "." ? current : current + (current == "/" ? "" : "/") + base;
    }
  }
}

PosixFileSystem::PosixFileSystem(int directory, std::string name)
    : directory_(directory), name_(std::move(name)) {}

std::string PosixFileSystem::DirectoryName() {
  return name_;
}

FileSystemKind PosixFileSystem::Kind() {
  return directory_ < 0 ? FileSystemKind{} : PosixFileSystemKind(directory_);
}

PosixFileSystem::~PosixFileSystem() {
  if (directory_ >= 0) ::close(directory_);
}

Status PosixFileSystem::Locate(const std::string& path, bool follow_last, PathPlace& place) const {
  if (directory_ < 0) return PosixError(open_failure_);
  return WalkPath(directory_, path, follow_last, place);
}

Status PosixFileSystem::ListDirectory(const std::string& directory,
                                      std::vector<std::string>& names) {
  names.clear();
  PathPlace place;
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
  PathPlace place;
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
  PathPlace target;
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
  PathPlace place;
  if (Status located = Locate(path, true, place); !located.ok()) return located;
  return ::faccessat(place.directory, place.leaf.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) ==
                 0
             ? Status()
             : PosixError(errno);
}

Status PosixFileSystem::OpenExisting(const std::string& path, std::unique_ptr<File>& file) {
  return OpenRegular(path, true, true, file);
}

Status PosixFileSystem::OpenForReading(const std::string& path, std::unique_ptr<File>& file) {
  return OpenRegular(path, false, true, file);
}

Status PosixFileSystem::OpenNoLink(const std::string& path, bool writable,
                                   std::unique_ptr<File>& file) {
  return OpenRegular(path, writable, false, file);
}

Status PosixFileSystem::OpenRegular(const std::string& path, bool writable, bool follow_last,
                                    std::unique_ptr<File>& file) {
  PathPlace place;
  if (Status located = Locate(path, follow_last, place); !located.ok()) return located;
  // Only a regular file is opened: opening a device or a pipe can do something by itself (wind a
  // tape, wait for a writer). The file opened is checked to be the one looked at.
  struct stat before {};
  if (::fstatat(place.directory, place.leaf.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) {
    return PosixError(errno);
  }
  if (!follow_last && S_ISLNK(before.st_mode)) return PosixError(ELOOP, ErrorKind::kIsLink);
  if (S_ISDIR(before.st_mode)) return PosixError(EISDIR);
  if (!S_ISREG(before.st_mode)) return PosixError(EACCES);
  auto handle = std::make_unique<PosixFile>(writable);
  // Without waiting, in case a pipe was put in its place meanwhile; the check below finds it.
  const int descriptor =
      OpenAt(place.directory, place.leaf,
             (writable ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0);
  if (descriptor < 0) {
    // O_NOFOLLOW met a link that was put there since the look.
    if (errno == ELOOP && !follow_last) return PosixError(ELOOP, ErrorKind::kIsLink);
    return PosixError(errno);
  }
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
  PathPlace place;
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
  PathPlace source;
  PathPlace destination;
  if (Status located = Locate(from, false, source); !located.ok()) return located;
  if (Status located = Locate(to, false, destination); !located.ok()) return located;
  return ::renameat(source.directory, source.leaf.c_str(), destination.directory,
                    destination.leaf.c_str()) == 0
             ? Status()
             : PosixError(errno);
}

Status PosixFileSystem::Remove(const std::string& path) {
  PathPlace place;
  if (Status located = Locate(path, false, place); !located.ok()) return located;
  return ::unlinkat(place.directory, place.leaf.c_str(), 0) == 0 ? Status() : PosixError(errno);
}

Status PosixFileSystem::FlushDirectory(const std::string& directory) {
  PathPlace place;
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
  PathPlace place;
  if (Status located = Locate(path, true, place); !located.ok()) return located;
  const int descriptor = OpenAt(place.directory, ".", O_RDONLY | O_DIRECTORY, 0);
  if (descriptor < 0) return PosixError(errno);
  // Where a link leads is not a path the operator gave.
  directory.reset(new PosixFileSystem(descriptor, "."));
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

}  // namespace rankwell::platform
