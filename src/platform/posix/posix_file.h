// An open file on a POSIX system: a descriptor, and whether it was opened for writing.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/file.h"

namespace rankwell::platform {

// Tells files apart by what the system's status of one says.
FileIdentity IdentityOf(const struct stat& status);

class PosixFile final : public File {
 public:
  explicit PosixFile(bool writable) : descriptor_(-1), writable_(writable) {}
  void Adopt(int descriptor) { descriptor_ = descriptor; }
  ~PosixFile() override;

  Status ReadAt(std::uint64_t offset, void* buffer, std::size_t length,
                std::size_t& transferred) override;
  Status WriteAt(std::uint64_t offset, const void* buffer, std::size_t length,
                 std::size_t& transferred) override;
  Status Size(std::uint64_t& size) override;
  Status Identify(FileIdentity& identity) override;
  Status TryLock() override;
  Status SetMode(std::uint32_t mode) override;
  Status SetOwner(std::uint32_t owner, std::uint32_t group) override;
  Status Flush() override;
  void StartFlush(std::uint64_t offset, std::uint64_t length) override;
  Status Close() override;
  bool BeginDirectWrites() override;
  void EndDirectWrites() override;
  // pread, pwrite, fdatasync and sync_file_range keep no state of their own in the descriptor.
  bool AllowsConcurrentCalls() const override { return true; }

 private:
  int descriptor_;
  bool writable_;
  // O_DIRECT is set on the descriptor; cleared by the thread whose write the file system refused.
  std::atomic<bool> direct_{false};
};

}  // namespace rankwell::platform
