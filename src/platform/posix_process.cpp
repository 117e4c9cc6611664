#include "platform/posix_process.h"

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/posix_errors.h"

namespace rankwell::platform {

bool PosixProcess::RunsAsAdministrator() {
  return ::geteuid() == 0;
}

namespace {

// The groups the system's user database gives `user`, with the user's own group first; nothing
// when the database does not know the user.
bool GroupsOf(uid_t user, gid_t& primary, std::vector<gid_t>& groups) {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  while (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr) return false;
  primary = entry.pw_gid;
  int count = 32;
  for (;;) {
    groups.resize(static_cast<std::size_t>(count));
    int wanted = count;
    if (::getgrouplist(entry.pw_name, primary, groups.data(), &wanted) >= 0) {
      groups.resize(static_cast<std::size_t>(wanted));
      return true;
    }
    count = wanted > count ? wanted : count * 2;
  }
}

}  // namespace

bool PosixProcess::KnowsUser(std::uint32_t user) {
  gid_t primary = 0;
  std::vector<gid_t> groups;
  return GroupsOf(static_cast<uid_t>(user), primary, groups);
}

Status PosixProcess::TakeIdentity(std::uint32_t user, std::uint32_t group) {
  gid_t primary = static_cast<gid_t>(group);
  std::vector<gid_t> groups;
  if (!GroupsOf(static_cast<uid_t>(user), primary, groups)) groups = {primary};
  // The groups first and the user last: once the user is given up, nothing else can be changed.
  if (::setgroups(groups.size(), groups.data()) != 0) return PosixError(errno);
  if (::setgid(primary) != 0) return PosixError(errno);
  if (::setuid(static_cast<uid_t>(user)) != 0) return PosixError(errno);
  // Each step reported success; the result must also be what was asked, with no way back to root.
  if (::getuid() != user || ::geteuid() != user || ::getgid() != primary ||
      ::getegid() != primary || ::setuid(0) == 0) {
    return PosixError(EPERM);
  }
  return Status();
}

}  // namespace rankwell::platform
