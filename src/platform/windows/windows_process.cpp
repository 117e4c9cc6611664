#include "platform/windows/windows_process.h"

#include <windows.h>

#include "platform/windows/windows_errors.h"

namespace rankwell::platform {

bool WindowsProcess::RunsAsAdministrator() {
  // Rights on Windows are the files' access lists, judged for whoever runs the tool; there is
  // no identity of a directory's owner to take.
  return false;
}

bool WindowsProcess::KnowsUser(std::uint32_t /*user*/) {
  // Never asked: a run on Windows takes no identity.
  return false;
}

std::string WindowsProcess::UserName(std::uint32_t /*user*/) {
  // Never asked either: the identity is never taken.
  return {};
}

std::string WindowsProcess::GroupName(std::uint32_t /*group*/) {
  // Never asked: ActsAs gives no group.
  return {};
}

bool WindowsProcess::ActsAs(std::uint32_t& /*user*/, std::uint32_t& /*group*/) {
  return false;
}

Status WindowsProcess::TakeIdentity(std::uint32_t /*user*/, std::uint32_t /*group*/) {
  return WindowsError(ERROR_NOT_SUPPORTED);
}

}  // namespace rankwell::platform
