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
  virtual int TimeSinceModified(const std::string& path, std::chrono::seconds& age) = 0;
};

// POSIX files in `base`: a relative name (and "." itself) means the entry of that directory, so
// the library's lookups in "." work on `base` without the process changing its directory. Every
// change is refused with EROFS.
class PosixReadOnlyFileSystem final : public ReadOnlyFileSystem {
 public:
  explicit PosixReadOnlyFileSystem(std::string base);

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
  PosixFileSystem files_;
};

}  // namespace rankwell::platform
