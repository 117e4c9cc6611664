// The file-system services the tool needs, behind an interface so that tests can put an
// in-memory or fault-injecting file system in place of the real one.
//
// Every call reports how it went as a Status and never throws: the game-data layer decides which
// failure ends the run and with which number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/file_system_kind.h"
#include "platform/status.h"

namespace rankwell::platform {

enum class EntryKind { kRegular, kDirectory, kOther };

struct EntryInfo {
  bool is_symlink = false;
  // A symbolic link that is not followed: it belongs to neither the user the process runs as nor
  // the system's administrator, so it could point at a file of this process's that its owner may
  // not touch. Nothing about its target is given (kind kOther).
  bool link_refused = false;
  // What the entry is once symbolic links are followed. A dangling link is kOther with size 0.
  EntryKind kind = EntryKind::kOther;
  std::uint64_t size = 0;
  std::uint32_t mode = 0;  // permission bits only
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  std::int64_t modified_time = 0;  // last change of the content, in seconds since the epoch
  FileIdentity identity;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  FileSystem() = default;
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;

  // The directory's path as the system names it (UTF-8), for the operator's messages; "." when
  // it cannot be told.
  virtual std::string DirectoryName() = 0;

  // What kind of file system holds the directory, as far as the system tells; never fails (what
  // it cannot tell is kUnknown). It changes nothing and may be asked at any moment, also of a
  // directory that the process may no longer read.
  virtual FileSystemKind Kind() = 0;

  // Names of the entries of a directory, without "." and "..", in no particular order.
  virtual Status ListDirectory(const std::string& directory, std::vector<std::string>& names) = 0;
  virtual Status Inspect(const std::string& path, EntryInfo& info) = 0;
  // Whether the caller may write the file (as the kernel would judge it for this process).
  virtual Status CheckWritable(const std::string& path) = 0;

  // Opens an existing file for reading and writing.
  virtual Status OpenExisting(const std::string& path, std::unique_ptr<File>& file) = 0;
  // Opens an existing file for reading only, so that a file the caller may not write can be read;
  // writing through it fails. Never waits for a pipe or a device to be ready.
  virtual Status OpenForReading(const std::string& path, std::unique_ptr<File>& file) = 0;
  // Opens an existing regular file that is itself no symbolic link, for reading and writing, or
  // for reading only when not `writable`: a link at `path`, whoever made it and wherever it leads,
  // is kIsLink, and so is one put in its place between any look and the open; nothing behind it
  // is opened. Links on the way to the last part are followed as for any path.
  virtual Status OpenNoLink(const std::string& path, bool writable,
                            std::unique_ptr<File>& file) = 0;
  // Creates a file that must not exist yet (a link of that name counts as existing). The new file
  // gets `mode` less the process's umask.
  virtual Status CreateExclusive(const std::string& path, std::uint32_t mode,
                                 std::unique_ptr<File>& file) = 0;
  virtual Status Rename(const std::string& from, const std::string& to) = 0;
  virtual Status Remove(const std::string& path) = 0;
  // Makes renames and removals inside the directory durable.
  virtual Status FlushDirectory(const std::string& directory) = 0;

  // The run lock: an exclusive advisory lock on the game directory itself, so that no file is
  // left behind that the game could take for one of its own, and one that the system releases
  // when the process ends, however it ends. kWouldBlock while another process holds it; never
  // waits. Held until UnlockDirectory.
  virtual Status TryLockDirectory() = 0;
  virtual void UnlockDirectory() = 0;

  // The directory that holds what `path` comes to once its symbolic links are followed, as a
  // file system of its own (held open, so that later changes to the links redirect nothing), and
  // the name of the entry in it. For a name that is no link, the same directory and the name.
  virtual Status OpenDirectoryOf(const std::string& path, std::unique_ptr<FileSystem>& directory,
                                 std::string& leaf) = 0;
};

}  // namespace rankwell::platform
