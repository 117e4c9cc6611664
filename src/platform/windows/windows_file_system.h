// The file system on Windows, through the wide (UTF-16) API, so that a game directory whose path
// is not plain ASCII works.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace rankwell::platform {

class WindowsFileSystem final : public FileSystem {
 public:
  // How long an open or a rename that another program's open file refuses (a sharing or lock
  // violation) is tried again before it fails.
  static constexpr std::chrono::milliseconds kSharingRetryTime{10000};

  // Relative names mean entries of `base`; names are UTF-8 and may use '/' or '\'.
  explicit WindowsFileSystem(std::string base = ".",
                             std::chrono::milliseconds sharing_retry_time = kSharingRetryTime);

  // The full path of `base`.
  std::string DirectoryName() override;
  // By the name that the volume's file system gives itself, and whether it is a remote drive.
  FileSystemKind Kind() override;
  Status ListDirectory(const std::string& directory, std::vector<std::string>& names) override;
  Status Inspect(const std::string& path, EntryInfo& info) override;
  Status CheckWritable(const std::string& path) override;
  Status OpenExisting(const std::string& path, std::unique_ptr<File>& file) override;
  Status OpenForReading(const std::string& path, std::unique_ptr<File>& file) override;
  Status OpenNoLink(const std::string& path, bool writable, std::unique_ptr<File>& file) override;
  Status CreateExclusive(const std::string& path, std::uint32_t mode,
                         std::unique_ptr<File>& file) override;
  Status Rename(const std::string& from, const std::string& to) override;
  Status Remove(const std::string& path) override;
  Status FlushDirectory(const std::string& directory) override;
  // Windows locks no directory, and a handle on it without sharing would keep the game from
  // listing it; the lock is a named mutex instead, named after the directory's identity, which
  // Windows hands on (abandoned) when its holder ends however it ends.
  Status TryLockDirectory() override;
  void UnlockDirectory() override;
  Status OpenDirectoryOf(const std::string& path, std::unique_ptr<FileSystem>& directory,
                         std::string& leaf) override;

  WindowsFileSystem(const WindowsFileSystem&) = delete;
  WindowsFileSystem& operator=(const WindowsFileSystem&) = delete;
  ~WindowsFileSystem() override;

 private:
  std::string Resolve(const std::string& path) const;
  Status Open(const std::string& path, bool writable, std::unique_ptr<File>& file);

  std::string base_;
  std::chrono::milliseconds sharing_retry_time_;
  void* run_lock_ = nullptr;  // the mutex, once opened
  bool run_lock_held_ = false;
};

}  // namespace rankwell::platform
