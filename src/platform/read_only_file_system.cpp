#include "platform/read_only_file_system.h"

namespace rankwell::platform {

Status ReadOnlyFileSystem::OpenExisting(const std::string& path, std::unique_ptr<File>& file) {
  return target().OpenForReading(path, file);
}

Status ReadOnlyFileSystem::OpenNoLink(const std::string& path, bool /*writable*/,
                                      std::unique_ptr<File>& file) {
  return target().OpenNoLink(path, false, file);
}

Status ReadOnlyFileSystem::CreateExclusive(const std::string& /*path*/, std::uint32_t /*mode*/,
                                           std::unique_ptr<File>& /*file*/) {
  return Status(ErrorKind::kReadOnlyMedium);
}

Status ReadOnlyFileSystem::Rename(const std::string& /*from*/, const std::string& /*to*/) {
  return Status(ErrorKind::kReadOnlyMedium);
}

Status ReadOnlyFileSystem::Remove(const std::string& /*path*/) {
  return Status(ErrorKind::kReadOnlyMedium);
}

Status ReadOnlyFileSystem::FlushDirectory(const std::string& /*directory*/) {
  return Status();  // nothing was changed
}

Status ReadOnlyFileSystem::OpenDirectoryOf(const std::string& path,
                                           std::unique_ptr<FileSystem>& directory,
                                           std::string& leaf) {
  std::unique_ptr<FileSystem> opened;
  if (const Status status = target().OpenDirectoryOf(path, opened, leaf); !status.ok()) {
    return status;
  }
  // The new wrapper owns the opened directory, which therefore lives as long as the caller keeps
  // the wrapper. On failure `directory` is left as it was.
  directory = std::make_unique<ReadOnlyFileSystem>(std::move(opened));
  return Status();
}

Status ReadOnlyFileSystem::TimeSinceModified(const std::string& path, std::chrono::seconds& age) {
  EntryInfo info;
  if (const Status inspected = Inspect(path, info); !inspected.ok()) return inspected;
  // The system clock counts from 1970 like the modification time, on every system we build for.
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::system_clock::now().time_since_epoch());
  // The modification time is made signed before the subtraction, so a file dated ahead of the
  // clock gets a negative age: 1000 - 1060 is -60.
  age = now - std::chrono::seconds(static_cast<std::chrono::seconds::rep>(info.modified_time));
  return Status();
}

}  // namespace rankwell::platform
