#include "support/fake_process.h"

#include <string>
#include <utility>

namespace rankwell::testing {

using platform::Status;

bool MemoryProcess::RunsAsAdministrator() {
  return machine_.administrator;
}

bool MemoryProcess::KnowsUser(std::uint32_t user) {
  return machine_.known_users.count(user) > 0;
}

std::string MemoryProcess::UserName(std::uint32_t user) {
  const auto named = machine_.user_names.find(user);
  return named == machine_.user_names.end() ? std::string() : named->second;
}

std::string MemoryProcess::GroupName(std::uint32_t group) {
  const auto named = machine_.group_names.find(group);
  return named == machine_.group_names.end() ? std::string() : named->second;
}

bool MemoryProcess::ActsAs(std::uint32_t& user, std::uint32_t& group) {
  user = machine_.user;
  group = machine_.group;
  return true;
}

Status MemoryProcess::TakeIdentity(std::uint32_t owner, std::uint32_t group) {
  if (!machine_.identity_failure.ok()) return machine_.identity_failure;
  machine_.identity_taken = std::make_pair(owner, group);
  machine_.administrator = false;
  machine_.privileged = false;
  machine_.user = owner;
  machine_.group = group;
  return Status();
}

Status FaultyProcess::TakeIdentity(std::uint32_t owner, std::uint32_t group) {
  // A fault returns before the inner process is reached, so the identity stays unchanged; owner
  // 65534 is logged as "identity 65534".
  if (counter_.Step("identity " + std::to_string(owner))) return counter_.failure();
  return inner_.TakeIdentity(owner, group);
}

}  // namespace rankwell::testing
