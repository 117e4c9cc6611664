// Test support: processes for the in-memory file system. A MemoryProcess plays the identity that
// a MemoryFileSystem's rights are judged for, as the kernel judges a real one's; a FaultyProcess
// counts and logs its change of identity with the operations of a FaultyFileSystem, so that a
// fault can be put there too.
#pragma once

#include <cstdint>
#include <string>

#include "platform/process.h"
#include "support/memory_file_system.h"

namespace rankwell::testing {

class MemoryProcess final : public platform::Process {
 public:
  // Plays the process whose rights `machine` (which must outlive this) judges.
  explicit MemoryProcess(MemoryFileSystem& machine) : machine_(machine) {}

  bool RunsAsAdministrator() override;
  bool KnowsUser(std::uint32_t user) override;
  // The name in the file system's `user_names`.
  std::string UserName(std::uint32_t user) override;
  // The name in the file system's `group_names`.
  std::string GroupName(std::uint32_t group) override;
  // The file system's `user` and `group`.
  bool ActsAs(std::uint32_t& user, std::uint32_t& group) override;
  // Gives up the administrator's rights on the file system and takes `owner`'s, unless the file
  // system's `identity_failure` says how it fails.
  platform::Status TakeIdentity(std::uint32_t owner, std::uint32_t group) override;

 private:
  MemoryFileSystem& machine_;
};

class FaultyProcess final : public platform::Process {
 public:
  // Plays the process of `machine`, as MemoryProcess does; `counter` counts, logs and fails the
  // identity taken as "identity <owner>". Both must outlive this.
  FaultyProcess(FaultyFileSystem& counter, MemoryFileSystem& machine)
      : counter_(counter), inner_(machine) {}

  bool RunsAsAdministrator() override { return inner_.RunsAsAdministrator(); }
  bool KnowsUser(std::uint32_t user) override { return inner_.KnowsUser(user); }
  std::string UserName(std::uint32_t user) override { return inner_.UserName(user); }
  std::string GroupName(std::uint32_t group) override { return inner_.GroupName(group); }
  bool ActsAs(std::uint32_t& user, std::uint32_t& group) override {
    return inner_.ActsAs(user, group);
  }
  platform::Status TakeIdentity(std::uint32_t owner, std::uint32_t group) override;

 private:
  FaultyFileSystem& counter_;
  MemoryProcess inner_;
};

}  // namespace rankwell::testing
