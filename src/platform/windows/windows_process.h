// The process on Windows, which takes no other identity.
#pragma once

#include <cstdint>

#include "platform/process.h"

namespace rankwell::platform {

class WindowsProcess final : public Process {
 public:
  bool RunsAsAdministrator() override;
  bool KnowsUser(std::uint32_t user) override;
  std::string UserName(std::uint32_t user) override;
  std::string GroupName(std::uint32_t group) override;
  // Never: a file's rights are its access list, not an owner's number and bits.
  bool ActsAs(std::uint32_t& user, std::uint32_t& group) override;
  Status TakeIdentity(std::uint32_t user, std::uint32_t group) override;
};

}  // namespace rankwell::platform
