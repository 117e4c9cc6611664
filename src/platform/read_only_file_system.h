// A game directory seen by a program that must change nothing in it: every call that would
// create, change, rename or remove something is refused, and files open for reading only, so a
// read-only file (or a read-only medium) can still be read.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/file_system_wrapper.h"

namespace rankwell::platform {

class ReadOnlyFileSystem final : public FileSystemWrapper {
 public:
  // Reads through `files`, which must outlive this.
  explicit ReadOnlyFileSystem(FileSystem& files) : FileSystemWrapper(files) {}
  // Reads through `files` and keeps it.
  explicit ReadOnlyFileSystem(std::unique_ptr<FileSystem> files)
      : FileSystemWrapper(*files), owned_(std::move(files)) {}

  Status OpenExisting(const std::string& path, std::unique_ptr<File>& file) override;
  Status OpenNoLink(const std::string& path, bool writable, std::unique_ptr<File>& file) override;
  Status CreateExclusive(const std::string& path, std::uint32_t mode,
                         std::unique_ptr<File>& file) override;
  Status Rename(const std::string& from, const std::string& to) override;
  Status Remove(const std::string& path) override;
  Status FlushDirectory(const std::string& directory) override;
  // A directory that a link leads into is read-only too.
  Status OpenDirectoryOf(const std::string& path, std::unique_ptr<FileSystem>& directory,
                         std::string& leaf) override;

  // How long ago the entry's content was last changed (links followed), by the system clock.
  Status TimeSinceModified(const std::string& path, std::chrono::seconds& age);

 private:
  std::unique_ptr<FileSystem> owned_;
};

}  // namespace rankwell::platform
