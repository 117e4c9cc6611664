#include "platform/read_only_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <utility>

namespace rankwell::platform {
namespace {

class ReadOnlyPosixFile final : public File {
 public:
  explicit ReadOnlyPosixFile(int descriptor) : descriptor_(descriptor) {}
  ~ReadOnlyPosixFile() override {
    if (descriptor_ >= 0) ::close(descriptor_);
  }

  int ReadAt(std::uint64_t offset, void* buffer, std::size_t length,
             std::size_t& transferred) override {
    transferred = 0;
    auto* bytes = static_cast<char*>(buffer);
    while (transferred < length) {
      const ssize_t got = ::pread(descriptor_, bytes + transferred, length - transferred,
                                  static_cast<off_t>(offset + transferred));
      if (got < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (got == 0) break;
      transferred += static_cast<std::size_t>(got);
    }
    return 0;
  }

  int WriteAt(std::uint64_t /*offset*/, const void* /*buffer*/, std::size_t /*length*/,
              std::size_t& transferred) override {
    transferred = 0;
    return EBADF;
  }

  int Size(std::uint64_t& size) override {
    struct stat status {};
    if (::fstat(descriptor_, &status) != 0) return errno;
    size = static_cast<std::uint64_t>(status.st_size);
    return 0;
  }

  int SetMode(std::uint32_t /*mode*/) override { return EBADF; }
  int Flush() override { return 0; }  // nothing was written

  int Close() override {
    const int descriptor = descriptor_;
    descriptor_ = -1;
    return ::close(descriptor) == 0 ? 0 : errno;
  }

 private:
  int descriptor_;
};

}  // namespace

PosixReadOnlyFileSystem::PosixReadOnlyFileSystem(std::string base) : base_(std::move(base)) {
  if (base_.empty()) base_ = ".";
}

std::string PosixReadOnlyFileSystem::Resolve(const std::string& path) const {
  if (path.empty() || path.front() == '/' || base_ == ".") return path.empty() ? base_ : path;
  if (path == ".") return base_;
  return base_.back() == '/' ? base_ + path : base_ + "/" + path;
}

int PosixReadOnlyFileSystem::ListDirectory(const std::string& directory,
                                           std::vector<std::string>& names) {
  names.clear();
  DIR* stream = ::opendir(Resolve(directory).c_str());
  if (stream == nullptr) return errno;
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
  return failure;
}

int PosixReadOnlyFileSystem::Inspect(const std::string& path, EntryInfo& info) {
  const std::string full = Resolve(path);
  struct stat status {};
  if (::lstat(full.c_str(), &status) != 0) return errno;
  info = EntryInfo{};
  info.is_symlink = S_ISLNK(status.st_mode);
  if (info.is_symlink && ::stat(full.c_str(), &status) != 0) {
    if (errno != ENOENT && errno != ELOOP) return errno;
    return 0;  // a dangling link: kOther, size 0
  }
  info.kind = S_ISREG(status.st_mode)   ? EntryKind::kRegular
              : S_ISDIR(status.st_mode) ? EntryKind::kDirectory
                                        : EntryKind::kOther;
  info.size = static_cast<std::uint64_t>(status.st_size);
  info.mode = static_cast<std::uint32_t>(status.st_mode & 07777);
  return 0;
}

int PosixReadOnlyFileSystem::CheckWritable(const std::string& path) {
  // Only a question to the kernel; nothing is opened for writing.
  return ::faccessat(AT_FDCWD, Resolve(path).c_str(), W_OK, AT_EACCESS) == 0 ? 0 : errno;
}

int PosixReadOnlyFileSystem::ResolveLinks(const std::string& path, std::string& resolved) {
  char* absolute = ::realpath(Resolve(path).c_str(), nullptr);
  if (absolute == nullptr) return errno;
  resolved = absolute;
  std::free(absolute);
  return 0;
}

int PosixReadOnlyFileSystem::OpenExisting(const std::string& path, std::unique_ptr<File>& file) {
  int descriptor;
  do {
    descriptor = ::open(Resolve(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return errno;
  file = std::make_unique<ReadOnlyPosixFile>(descriptor);
  return 0;
}

int PosixReadOnlyFileSystem::CreateExclusive(const std::string& /*path*/, std::uint32_t /*mode*/,
                                             std::unique_ptr<File>& /*file*/) {
  return EROFS;
}

int PosixReadOnlyFileSystem::Rename(const std::string& /*from*/, const std::string& /*to*/) {
  return EROFS;
}

int PosixReadOnlyFileSystem::Remove(const std::string& /*path*/) {
  return EROFS;
}

int PosixReadOnlyFileSystem::FlushDirectory(const std::string& /*directory*/) {
  return 0;  // nothing was changed
}

int PosixReadOnlyFileSystem::TimeSinceModified(const std::string& path, std::chrono::seconds& age) {
  struct stat status {};
  if (::stat(Resolve(path).c_str(), &status) != 0) return errno;
  timespec now{};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return errno;
  age = std::chrono::seconds(static_cast<std::chrono::seconds::rep>(now.tv_sec) -
                             static_cast<std::chrono::seconds::rep>(status.st_mtim.tv_sec));
  return 0;
}

}  // namespace rankwell::platform
