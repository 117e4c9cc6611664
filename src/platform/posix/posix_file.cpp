#include "platform/posix/posix_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/posix_errors.h"

namespace rankwell::platform {

FileIdentity IdentityOf(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

PosixFile::~PosixFile() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

Status PosixFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t length,
                         std::size_t& transferred) {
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

Status PosixFile::WriteAt(std::uint64_t offset, const void* buffer, std::size_t length,
                          std::size_t& transferred) {
  const auto* bytes = static_cast<const char*>(buffer);
  return TransferWhole(length, transferred, [&](std::size_t done, std::size_t& moved) {
    ssize_t put = 0;
    for (;;) {
      put = ::pwrite(descriptor_, bytes + done, length - done, static_cast<off_t>(offset + done));
      if (put >= 0) break;
      if (errno == EINTR) continue;
      // EINVAL with O_DIRECT set: the file system takes no direct writes after all (a FUSE driver
      // may take the flag and refuse the write), or none of this alignment. The write goes
      // through the cache instead, as every one after it.
      if (errno != EINVAL || !direct_) break;
      EndDirectWrites();
    }
    if (put < 0) return PosixError(errno);
    moved = static_cast<std::size_t>(put);
    return Status();
  });
}

Status PosixFile::Size(std::uint64_t& size) {
  struct stat status {};
  if (::fstat(descriptor_, &status) != 0) return PosixError(errno);
  size = static_cast<std::uint64_t>(status.st_size);
  return Status();
}

Status PosixFile::Identify(FileIdentity& identity) {
  struct stat status {};
  if (::fstat(descriptor_, &status) != 0) return PosixError(errno);
  identity = IdentityOf(status);
  return Status();
}

Status PosixFile::TryLock() {
  int result;
  do {
    result = ::flock(descriptor_, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? Status() : PosixError(errno);
}

Status PosixFile::SetMode(std::uint32_t mode) {
  // fchmod itself would not ask how the file was opened.
  if (!writable_) return PosixError(EBADF);
  return ::fchmod(descriptor_, static_cast<mode_t>(mode)) == 0 ? Status() : PosixError(errno);
}

Status PosixFile::SetOwner(std::uint32_t owner, std::uint32_t group) {
  if (!writable_) return PosixError(EBADF);
  if (::fchown(descriptor_, static_cast<uid_t>(owner), static_cast<gid_t>(group)) == 0) {
    return Status();
  }
  // An owner that this process's user namespace cannot name is refused with EINVAL: as much a
  // refusal to give the file away as EPERM.
  if (errno == EINVAL) return PosixError(EINVAL, ErrorKind::kAccessDenied);
  return PosixError(errno);
}

Status PosixFile::Flush() {
#if defined(_POSIX_SYNCHRONIZED_IO) && _POSIX_SYNCHRONIZED_IO > 0
  // The data and whatever reading it back needs, not the times.
  const int result = ::fdatasync(descriptor_);
#else
  const int result = ::fsync(descriptor_);
#endif
  return result == 0 ? Status() : PosixError(errno);
}

void PosixFile::StartFlush(std::uint64_t offset, std::uint64_t length) {
#ifdef __linux__
  // Starts the writeback of those pages without waiting for it; fdatasync still waits for all.
  ::sync_file_range(descriptor_, static_cast<off_t>(offset), static_cast<off_t>(length),
                    SYNC_FILE_RANGE_WRITE);
#else
  static_cast<void>(offset);
  static_cast<void>(length);
#endif
}

bool PosixFile::BeginDirectWrites() {
#ifdef O_DIRECT
  const int flags = ::fcntl(descriptor_, F_GETFL);
  // EINVAL where the file system has no direct I/O (tmpfs before Linux 6.6, some FUSE drivers).
  if (flags < 0 || ::fcntl(descriptor_, F_SETFL, flags | O_DIRECT) != 0) return false;
  direct_ = true;
  return true;
#else
  return false;
#endif
}

void PosixFile::EndDirectWrites() {
#ifdef O_DIRECT
  if (!direct_.exchange(false)) return;
  const int flags = ::fcntl(descriptor_, F_GETFL);
  // Should the flag stay, a later read or write that it does not fit fails and says so.
  if (flags >= 0) ::fcntl(descriptor_, F_SETFL, flags & ~O_DIRECT);
#endif
}

Status PosixFile::Close() {
  const int descriptor = descriptor_;
  descriptor_ = -1;
  // Linux releases the descriptor even when close reports an error, so it is never retried.
  return ::close(descriptor) == 0 ? Status() : PosixError(errno);
}

}  // namespace rankwell::platform
