// The file system on POSIX systems: every name relative to a directory opened once, through the
// *at calls, with the path walk of posix_path_walk.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace rankwell::platform {

struct PathPlace;

class PosixFileSystem final : public FileSystem {
 public:
  // Opens the directory `base` once; every later call works relative to that directory (the
  // *at calls, never a path of it again), so a directory renamed or swapped during the run
  // redirects nothing. When it cannot be opened, every call fails with the reason.
  //
  // A symbolic link is followed only when it belongs to the user the process runs as, or to
  // root; any other is reported as refused (Inspect) or fails as access denied, and stays as it
  // is. Only regular files are ever opened.
  explicit PosixFileSystem(std::string base = ".");
  ~PosixFileSystem() override;

  // The path as it was when the directory was opened.
  std::string DirectoryName() override;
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
  // flock on the directory's own descriptor.
  Status TryLockDirectory() override;
  void UnlockDirectory() override;
  Status OpenDirectoryOf(const std::string& path, std::unique_ptr<FileSystem>& directory,
                         std::string& leaf) override;

 private:
  // Takes over the descriptor of the directory `name`.
  PosixFileSystem(int directory, std::string name);
  // Follows `path` from the directory, every link on the way by the rule above, and the last
  // one too when `follow_last`.
  Status Locate(const std::string& path, bool follow_last, PathPlace& place) const;
  // Opens the regular file at `path`, past a link at its last part when `follow_last`.
  Status OpenRegular(const std::string& path, bool writable, bool follow_last,
                     std::unique_ptr<File>& file);

  int directory_ = -1;
  int open_failure_ = 0;
  std::string name_;
};

}  // namespace rankwell::platform
