// Bases for a file system (or a file) that changes a few calls of another and passes the rest
// on unchanged: a class derived from them overrides only the calls it changes.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_system.h"

namespace rankwell::platform {

class FileWrapper : public File {
 public:
  // The pointer must not be null, since each forwarded call dereferences it unchecked.
  explicit FileWrapper(std::unique_ptr<File> target) : target_(std::move(target)) {}

  // For overrides that still need the real call. The reference is good only while the wrapper
  // lives.
  File& target() const { return *target_; }

  Status ReadAt(std::uint64_t offset, void* buffer, std::size_t length,
                std::size_t& transferred) override {
    return target_->ReadAt(offset, buffer, length, transferred);
  }
  Status WriteAt(std::uint64_t offset, const void* buffer, std::size_t length,
                 std::size_t& transferred) override {
    return target_->WriteAt(offset, buffer, length, transferred);
  }
  Status Size(std::uint64_t& size) override { return target_->Size(size); }
  Status Identify(FileIdentity& identity) override { return target_->Identify(identity); }
  Status TryLock() override { return target_->TryLock(); }
  Status SetMode(std::uint32_t mode) override { return target_->SetMode(mode); }
  Status SetOwner(std::uint32_t owner, std::uint32_t group) override {
    return target_->SetOwner(owner, group);
  }
  Status Flush() override { return target_->Flush(); }
  void StartFlush(std::uint64_t offset, std::uint64_t length) override {
    target_->StartFlush(offset, length);
  }
  Status Close() override { return target_->Close(); }
  bool BeginDirectWrites() override { return target_->BeginDirectWrites(); }
  void EndDirectWrites() override { target_->EndDirectWrites(); }

 private:
  std::unique_ptr<File> target_;
};

// Holds the target by reference: it must outlive the wrapper.
class FileSystemWrapper : public FileSystem {
 public:
  explicit FileSystemWrapper(FileSystem& target) : target_(target) {}

  FileSystem& target() const { return target_; }

  FileSystemKind Kind() override { return target_.Kind(); }
  Status ListDirectory(const std::string& directory, std::vector<std::string>& names) override {
    return target_.ListDirectory(directory, names);
  }
  Status Inspect(const std::string& path, EntryInfo& info) override {
    return target_.Inspect(path, info);
  }
  Status CheckWritable(const std::string& path) override { return target_.CheckWritable(path); }
  Status OpenExisting(const std::string& path, std::unique_ptr<File>& file) override {
    return target_.OpenExisting(path, file);
  }
  Status OpenForReading(const std::string& path, std::unique_ptr<File>& file) override {
    return target_.OpenForReading(path, file);
  }
  Status OpenNoLink(const std::string& path, bool writable, std::unique_ptr<File>& file) override {
    return target_.OpenNoLink(path, writable, file);
  }
  Status CreateExclusive(const std::string& path, std::uint32_t mode,
                         std::unique_ptr<File>& file) override {
    return target_.CreateExclusive(path, mode, file);
  }
  Status Rename(const std::string& from, const std::string& to) override {
    return target_.Rename(from, to);
  }
  Status Remove(const std::string& path) override { return target_.Remove(path); }
  Status FlushDirectory(const std::string& directory) override {
    return target_.FlushDirectory(directory);
  }
  Status TryLockDirectory() override { return target_.TryLockDirectory(); }
  void UnlockDirectory() override { target_.UnlockDirectory(); }
  Status OpenDirectoryOf(const std::string& path, std::unique_ptr<FileSystem>& directory,
                         std::string& leaf) override {
    return target_.OpenDirectoryOf(path, directory, leaf);
  }
  std::string DirectoryName() override { return target_.DirectoryName(); }

 private:
  FileSystem& target_;
};

}  // namespace rankwell::platform
