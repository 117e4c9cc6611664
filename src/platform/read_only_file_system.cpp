#include "platform/read_only_file_system.h"

#include <cerrno>
#include <ctime>
#include <utility>

namespace rankwell::platform {

PosixReadOnlyFileSystem::PosixReadOnlyFileSystem(std::string base)
    : files_(std::move(base), PosixFileSystem::Access::kReadOnly) {}

Status PosixReadOnlyFileSystem::ListDirectory(const std::string& directory,
                                              std::vector<std::string>& names) {
  return files_.ListDirectory(directory, names);
}

Status PosixReadOnlyFileSystem::Inspect(const std::string& path, EntryInfo& info) {
  return files_.Inspect(path, info);
}

Status PosixReadOnlyFileSystem::CheckWritable(const std::string& path) {
  // Only a question to the kernel; nothing is opened for writing.
  return files_.CheckWritable(path);
}

Status PosixReadOnlyFileSystem::ResolveLinks(const std::string& path, std::string& resolved) {
  return files_.ResolveLinks(path, resolved);
}

Status PosixReadOnlyFileSystem::OpenExisting(const std::string& path, std::unique_ptr<File>& file) {
  return files_.OpenExisting(path, file);
}

Status PosixReadOnlyFileSystem::CreateExclusive(const std::string& path, std::uint32_t mode,
                                                std::unique_ptr<File>& file) {
  return files_.CreateExclusive(path, mode, file);
}

Status PosixReadOnlyFileSystem::Rename(const std::string& from, const std::string& to) {
  return files_.Rename(from, to);
}

Status PosixReadOnlyFileSystem::Remove(const std::string& path) {
  return files_.Remove(path);
}

Status PosixReadOnlyFileSystem::FlushDirectory(const std::string& directory) {
  return files_.FlushDirectory(directory);
}

Status PosixReadOnlyFileSystem::TryLockDirectory() {
  return files_.TryLockDirectory();
}

void PosixReadOnlyFileSystem::UnlockDirectory() {
  files_.UnlockDirectory();
}

Status PosixReadOnlyFileSystem::TimeSinceModified(const std::string& path,
                                                  std::chrono::seconds& age) {
  EntryInfo info;
  if (const Status inspected = files_.Inspect(path, info); !inspected.ok()) return inspected;
  timespec now{};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return PosixError(errno);
  age = std::chrono::seconds(static_cast<std::chrono::seconds::rep>(now.tv_sec) -
                             static_cast<std::chrono::seconds::rep>(info.modified_time));
  return Status();
}

}  // namespace rankwell::platform
