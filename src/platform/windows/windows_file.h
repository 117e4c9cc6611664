// An open file on Windows: a handle, and whether it was opened for writing.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "platform/file.h"

namespace rankwell::platform {

class WindowsFile final : public File {
 public:
  explicit WindowsFile(bool writable) : handle_(INVALID_HANDLE_VALUE), writable_(writable) {}
  void Adopt(HANDLE handle) { handle_ = handle; }
  ~WindowsFile() override;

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
  Status Close() override;

 private:
  HANDLE handle_;
  bool writable_;
};

}  // namespace rankwell::platform
