// The game directory for the viewer on Windows: files open for reading only, every change
// refused with EROFS.
#pragma once

#include <chrono>
#include <string>

#include "platform/read_only_file_system.h"
#include "platform/windows_platform.h"

namespace rankwell::platform {

class WindowsReadOnlyFileSystem final : public ReadOnlyFileSystem {
 public:
  explicit WindowsReadOnlyFileSystem(std::string base);

  int ListDirectory(const std::string& directory, std::vector<std::string>& names) override;
  int Inspect(const std::string& path, EntryInfo& info) override;
  int CheckWritable(const std::string& path) override;
  int ResolveLinks(const std::string& path, std::string& resolved) override;
  int OpenExisting(const std::string& path, std::unique_ptr<File>& file) override;
  int CreateExclusive(const std::string& path, std::uint32_t mode,
                      std::unique_ptr<File>& file) override;
  int Rename(const std::string& from, const std::string& to) override;
  int Remove(const std::string& path) override;
  int FlushDirectory(const std::string& directory) override;
  int TryLockDirectory() override;
  void UnlockDirectory() override;
  int TimeSinceModified(const std::string& path, std::chrono::seconds& age) override;

 private:
  WindowsFileSystem files_;
};

}  // namespace rankwell::platform
