/*
 * Passes file operations to one WindowsFileSystem built for read-only access and hands its status
 * back unchanged. Whether a change is refused is not decided here: Rename goes down the same path
 * as Inspect, and files_ answers. TimeSinceModified adds work of its own, setting the file's
 * modification time against the system clock.
 */
#include "platform/windows_read_only_file_system.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <utility>

namespace rankwell::platform {

// The access mode is fixed here for the object's life; the forwarding methods below hold no check
// of their own that would stop a change.
WindowsReadOnlyFileSystem::WindowsReadOnlyFileSystem(std::string base)
    : files_(std::move(base), WindowsFileSystem::Access::kReadOnly) {}

Status WindowsReadOnlyFileSystem::ListDirectory(const std::string& directory,
                                                std::vector<std::string>& names) {
  return files_.ListDirectory(directory, names);
}

Status WindowsReadOnlyFileSystem::Inspect(const std::string& path, EntryInfo& info) {
  return files_.Inspect(path, info);
}

Status WindowsReadOnlyFileSystem::CheckWritable(const std::string& path) {
  // Asks by opening for writing, which changes nothing: the handle is closed unused.
  return files_.CheckWritable(path);
}

Status WindowsReadOnlyFileSystem::ResolveLinks(const std::string& path, std::string& resolved) {
  return files_.ResolveLinks(path, resolved);
}

Status WindowsReadOnlyFileSystem::OpenExisting(const std::string& path,
                                               std::unique_ptr<File>& file) {
  return files_.OpenExisting(path, file);
}

Status WindowsReadOnlyFileSystem::CreateExclusive(const std::string& path, std::uint32_t mode,
                                                  std::unique_ptr<File>& file) {
  return files_.CreateExclusive(path, mode, file);
}

Status WindowsReadOnlyFileSystem::Rename(const std::string& from, const std::string& to) {
  return files_.Rename(from, to);
}

Status WindowsReadOnlyFileSystem::Remove(const std::string& path) {
  return files_.Remove(path);
}

Status WindowsReadOnlyFileSystem::FlushDirectory(const std::string& directory) {
  return files_.FlushDirectory(directory);
}

Status WindowsReadOnlyFileSystem::TryLockDirectory() {
  return files_.TryLockDirectory();
}

void WindowsReadOnlyFileSystem::UnlockDirectory() {
  files_.UnlockDirectory();
}

Status WindowsReadOnlyFileSystem::TimeSinceModified(const std::string& path,
                                                    std::chrono::seconds& age) {
  EntryInfo info;
  if (const Status inspected = files_.Inspect(path, info); !inspected.ok()) return inspected;
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  // FILETIME counts 100-nanosecond ticks from 1601; the division gives seconds and the subtraction
  // moves the start to 1970, so 133444736000000000 ticks become 1700000000.
  const auto seconds = static_cast<std::int64_t>(ticks / 10000000u) - 11644473600LL;
  // With that clock and a file modified at 1699999940, the age is 60 seconds.
  age = std::chrono::seconds(static_cast<std::chrono::seconds::rep>(seconds - info.modified_time));
  return Status();
}

}  // namespace rankwell::platform
