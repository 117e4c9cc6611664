// The process on POSIX systems: its user and groups.
#pragma once

#include <cstdint>

#include "platform/process.h"

namespace rankwell::platform {

class PosixProcess final : public Process {
 public:
  // Whether the effective user is root.
  bool RunsAsAdministrator() override;
  bool KnowsUser(std::uint32_t user) override;
  std::string UserName(std::uint32_t user) override;
  std::string GroupName(std::uint32_t group) override;
  // The effective user and group.
  bool ActsAs(std::uint32_t& user, std::uint32_t& group) override;
  // The user's groups from the system's user database where it knows the user (and the user's
  // own group in place of `group`), else `group` alone; then the group, then the user. Each step
  // is checked, and so is the result: real, effective and saved ids all changed, and no way back.
  Status TakeIdentity(std::uint32_t user, std::uint32_t group) override;
};

}  // namespace rankwell::platform
