// The file-system services the tool needs, behind an interface so that tests can put an
// in-memory or fault-injecting file system in place of the real one.
//
// Every call reports failure as an errno value (0 means success) and never throws: the game-data
// layer decides which failure ends the run and with which number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace rankwell::platform {

enum class EntryKind { kRegular, kDirectory, kOther };

// Tells files apart: two names of one file have the same identity, two files never do.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode;
  }
};

struct EntryInfo {
  bool is_symlink = false;
  // What the entry is once symbolic links are followed. A dangling link is kOther with size 0.
  EntryKind kind = EntryKind::kOther;
  std::uint64_t size = 0;
  std::uint32_t mode = 0;  // permission bits only
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  std::int64_t modified_time = 0;  // last change of the content, in seconds since the epoch
  FileIdentity identity;
};

class File {
 public:
  virtual ~File() = default;
  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Reads until `length` bytes are in or the file ends; `transferred` tells how many arrived.
  virtual int ReadAt(std::uint64_t offset, void* buffer, std::size_t length,
                     std::size_t& transferred) = 0;
  // Writes until `length` bytes are out or the system refuses; `transferred` tells how many went.
  // A write that stops short with no error reported gives 0 and a short `transferred`.
  virtual int WriteAt(std::uint64_t offset, const void* buffer, std::size_t length,
                      std::size_t& transferred) = 0;
  virtual int Size(std::uint64_t& size) = 0;
  virtual int Identify(FileIdentity& identity) = 0;
  // Takes an exclusive advisory lock on the file, held until it is closed (or the process ends,
  // however it ends). EWOULDBLOCK when another holds it; never waits.
  virtual int TryLock() = 0;
  virtual int SetMode(std::uint32_t mode) = 0;
  // Gives the file to `owner` and `group`; kKeepOwner leaves either as it is.
  static constexpr std::uint32_t kKeepOwner = 0xFFFFFFFF;
  virtual int SetOwner(std::uint32_t owner, std::uint32_t group) = 0;
  // Forces written data to the storage device.
  virtual int Flush() = 0;
  virtual int Close() = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  FileSystem() = default;
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;

  // Names of the entries of a directory, without "." and "..", in no particular order.
  virtual int ListDirectory(const std::string& directory, std::vector<std::string>& names) = 0;
  virtual int Inspect(const std::string& path, EntryInfo& info) = 0;
  // Whether the caller may write the file (as the kernel would judge it for this process).
  virtual int CheckWritable(const std::string& path) = 0;
  // The path with every symbolic link resolved.
  virtual int ResolveLinks(const std::string& path, std::string& resolved) = 0;

  // Opens an existing file for reading and writing.
  virtual int OpenExisting(const std::string& path, std::unique_ptr<File>& file) = 0;
  // Creates a file that must not exist yet (a link of that name counts as existing). The new file
  // gets `mode` less the process's umask.
  virtual int CreateExclusive(const std::string& path, std::uint32_t mode,
                              std::unique_ptr<File>& file) = 0;
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  virtual int Remove(const std::string& path) = 0;
  // Makes renames and removals inside the directory durable.
  virtual int FlushDirectory(const std::string& directory) = 0;

  // The run lock: an exclusive advisory lock on the game directory itself, so that no file is
  // left behind that the game could take for one of its own, and one that the system releases
  // when the process ends, however it ends. EWOULDBLOCK while another process holds it; never
  // waits. Held until UnlockDirectory.
  virtual int TryLockDirectory() = 0;
  virtual void UnlockDirectory() = 0;
};

}  // namespace rankwell::platform
