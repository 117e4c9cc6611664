// The real services: POSIX files, standard output as the console, and signal-driven breaks.
#pragma once

#include <string>

#include "platform/platform.h"

namespace rankwell::platform {

// The kind of failure that an errno value stands for, with the value kept; 0 is success.
Status PosixError(int error);

class PosixFileSystem final : public FileSystem {
 public:
  // Relative names mean entries of `base`.
  explicit PosixFileSystem(std::string base = ".");

  Status ListDirectory(const std::string& directory, std::vector<std::string>& names) override;
  Status Inspect(const std::string& path, EntryInfo& info) override;
  Status CheckWritable(const std::string& path) override;
  Status ResolveLinks(const std::string& path, std::string& resolved) override;
  Status OpenExisting(const std::string& path, std::unique_ptr<File>& file) override;
  Status OpenForReading(const std::string& path, std::unique_ptr<File>& file) override;
  Status CreateExclusive(const std::string& path, std::uint32_t mode,
                         std::unique_ptr<File>& file) override;
  Status Rename(const std::string& from, const std::string& to) override;
  Status Remove(const std::string& path) override;
  Status FlushDirectory(const std::string& directory) override;
  Status TryLockDirectory() override;
  void UnlockDirectory() override;

 private:
  std::string Resolve(const std::string& path) const;

  std::string base_;
  std::unique_ptr<File> run_lock_;  // the directory, opened for its lock
};

// Writes to standard output. The screen is cleared only when standard output is a terminal.
// Construct it before any file is opened: it makes sure standard input, output and error are
// open, so that no game file can take their numbers.
class PosixConsole final : public Console {
 public:
  PosixConsole();
  void Clear() override;
  void Write(std::string_view text) override;

 private:
  bool is_terminal_ = false;
};

}  // namespace rankwell::platform
