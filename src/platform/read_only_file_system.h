// A game directory seen by a program that must change nothing in it: every call that would
// create, change, rename or remove something is refused, and files open for reading only, so a
// read-only file (or a read-only medium) can still be read.
#pragma once

#include <chrono>
#include <string>

#include "platform/file_system.h"
#include "platform/posix_platform.h"

namespace rankwell::platform {

class ReadOnlyFileSystem : public FileSystem {
 public:
  // How long ago the entry's content was last changed (links followed), by the system clock.
  virtual Status TimeSinceModified(const std::string& path, std::chrono::seconds& age) = 0;
};

// POSIX files in `base`: a relative name (and "." itself) means the entry of that directory, so
// the library's lookups in "." work on `base` without the process changing its directory. Every
// change is refused as on a read-only medium.
class PosixReadOnlyFileSystem final : public ReadOnlyFileSystem {
 public:
  explicit PosixReadOnlyFileSystem(std::string base);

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
  Status TimeSinceModified(const std::string& path, std::chrono::seconds& age) override;

 private:
  PosixFileSystem files_;
};

}  // namespace rankwell::platform
