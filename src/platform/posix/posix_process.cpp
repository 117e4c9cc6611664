#include "platform/posix/posix_process.h"

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/posix/posix_errors.h"

namespace rankwell::platform {

bool PosixProcess::RunsAsAdministrator() {
  return ::geteuid() == 0;
}

namespace {

// The system's user database's entry for `user`, its strings kept in `buffer`; false when the
// database does not know the user.
bool UserEntry(uid_t user, passwd& entry, std::vector<char>& buffer) {
  const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  buffer.resize(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd* found = nullptr;
  while (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  return found != nullptr;
}

// The groups the system's user database gives `user`, with the user's own group first; nothing
// when the database does not know the user.
bool GroupsOf(uid_t user, gid_t& primary, std::vector<gid_t>& groups) {
  std::vector<char> buffer;
  passwd entry{};
  if (!UserEntry(user, entry, buffer)) return false;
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

std::string PosixProcess::UserName(std::uint32_t user) {
  std::vector<char> buffer;
  passwd entry{};
  if (!UserEntry(static_cast<uid_t>(user), entry, buffer) || entry.pw_name == nullptr) return {};
  return entry.pw_name;
}

std::string PosixProcess::GroupName(std::uint32_t group_id) {
  const long size = ::sysconf(_SC_GETGR_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct group entry {};
  struct group* found = nullptr;
  while (::getgrgid_r(static_cast<gid_t>(group_id), &entry, buffer.data(), buffer.size(), &found) ==
         ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr || entry.gr_name == nullptr) return {};
  return entry.gr_name;
}

bool PosixProcess::ActsAs(std::uint32_t& user, std::uint32_t& group) {
  user = ::geteuid();
  group = ::getegid();
  return true;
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
