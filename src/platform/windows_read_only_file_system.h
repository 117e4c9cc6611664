// The game directory for the viewer on Windows: files open for reading only, every change
// refused with EROFS.
#pragma once

#include <chrono>
#include <string>

#include "platform/read_only_file_system.h"
#include "platform/windows_platform.h"

namespace rankwell::platform {

// Implements ReadOnlyFileSystem by holding a WindowsFileSystem and forwarding to it, so the two
// need not share a base class for this to work.
class WindowsReadOnlyFileSystem final : public ReadOnlyFileSystem {
 public:
  explicit WindowsReadOnlyFileSystem(std::string base);

  Status ListDirectory(const std::string& directory, std::vector<std::string>& names) override;
  Status Inspect(const std::string& path, EntryInfo& info) override;
  Status CheckWritable(const std::string& path) override;
  Status ResolveLinks(const std::string& path, std::string& resolved) override;
  Status OpenExisting(const std::string& path, std::unique_ptr<File>& file) override;
  Status CreateExclusive(const std::string& path, std::uint32_t mode,
                         std::unique_ptr<File>& file) override;
  Status Rename(const std::string& from, const std::string& to) override;
  Status Remove(const std::string& path) override;
  Status FlushDirectory(const std::string& directory) override;
  Status TryLockDirectory() override;
  void UnlockDirectory() override;
  // Writes age only when the returned status is ok. The age is in whole seconds and comes out
  // negative when the file's modification time lies ahead of the system clock.
  Status TimeSinceModified(const std::string& path, std::chrono::seconds& age) override;

 private:
  // One instance serves every call, so TryLockDirectory and UnlockDirectory act on the same
  // object.
  WindowsFileSystem files_;
};

}  // namespace rankwell::platform
