// Test support: a file system whose files take calls from several threads at once (each call
// made whole under one lock of the file system), so that the run's threads go on a file system
// in memory as on a real one, and whose chosen write to one file fails, whichever thread makes it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/file_system_wrapper.h"

namespace rankwell::testing {

// Calls from several threads, each made whole under the one lock of the file system; the
// `failing_write`th write (from 1; 0 for none) to the file named `failing_file` fails with a
// device error.
class ConcurrentFileSystem final : public platform::FileSystemWrapper {
 public:
  ConcurrentFileSystem(platform::FileSystem& target, std::string failing_file,
                       std::uint64_t failing_write)
      : FileSystemWrapper(target),
        failing_file_(std::move(failing_file)),
        failing_write_(failing_write) {}

  // The writes made so far to the file named `failing_file`, and their lengths in order.
  std::uint64_t writes() const { return writes_; }
  std::vector<std::size_t> write_lengths() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return write_lengths_;
  }

  platform::Status OpenExisting(const std::string& path,
                                std::unique_ptr<platform::File>& file) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    return Wrapped(FileSystemWrapper::OpenExisting(path, file), path, file);
  }
  platform::Status OpenNoLink(const std::string& path, bool writable,
                              std::unique_ptr<platform::File>& file) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    return Wrapped(FileSystemWrapper::OpenNoLink(path, writable, file), path, file);
  }
  platform::Status CreateExclusive(const std::string& path, std::uint32_t mode,
                                   std::unique_ptr<platform::File>& file) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    return Wrapped(FileSystemWrapper::CreateExclusive(path, mode, file), path, file);
  }

 private:
  class LockedFile final : public platform::FileWrapper {
   public:
    LockedFile(std::unique_ptr<platform::File> target, ConcurrentFileSystem& owner, bool counted)
        : FileWrapper(std::move(target)), owner_(owner), counted_(counted) {}
    platform::Status ReadAt(std::uint64_t offset, void* buffer, std::size_t length,
                            std::size_t& transferred) override {
      const std::lock_guard<std::mutex> lock(owner_.mutex_);
      return FileWrapper::ReadAt(offset, buffer, length, transferred);
    }
    platform::Status WriteAt(std::uint64_t offset, const void* buffer, std::size_t length,
                             std::size_t& transferred) override {
      const std::lock_guard<std::mutex> lock(owner_.mutex_);
      if (counted_) owner_.write_lengths_.push_back(length);
      if (counted_ && ++owner_.writes_ == owner_.failing_write_) {
        transferred = 0;
        return platform::Status(platform::ErrorKind::kDeviceError);
      }
      return FileWrapper::WriteAt(offset, buffer, length, transferred);
    }
    platform::Status Size(std::uint64_t& size) override {
      const std::lock_guard<std::mutex> lock(owner_.mutex_);
      return FileWrapper::Size(size);
    }
    platform::Status Flush() override {
      const std::lock_guard<std::mutex> lock(owner_.mutex_);
      return FileWrapper::Flush();
    }
    void StartFlush(std::uint64_t offset, std::uint64_t length) override {
      const std::lock_guard<std::mutex> lock(owner_.mutex_);
      FileWrapper::StartFlush(offset, length);
    }
    platform::Status Close() override {
      const std::lock_guard<std::mutex> lock(owner_.mutex_);
      return FileWrapper::Close();
    }
    bool AllowsConcurrentCalls() const override { return true; }

   private:
    ConcurrentFileSystem& owner_;
    bool counted_;
  };

  platform::Status Wrapped(platform::Status status, const std::string& path,
                           std::unique_ptr<platform::File>& file) {
    if (file) file = std::make_unique<LockedFile>(std::move(file), *this, path == failing_file_);
    return status;
  }

  std::mutex mutex_;
  std::string failing_file_;
  std::uint64_t failing_write_;
  std::atomic<std::uint64_t> writes_{0};
  std::vector<std::size_t> write_lengths_;
};

}  // namespace rankwell::testing
