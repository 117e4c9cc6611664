// Who the process is, behind an interface so that tests can play the administrator and the game's
// user, and so that no file system, wrapper or fake has to pass it on.
#pragma once

#include <cstdint>
#include <string>

#include "platform/status.h"

namespace rankwell::platform {

class Process {
 public:
  virtual ~Process() = default;
  Process() = default;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Whether the process has the system administrator's rights over every file.
  virtual bool RunsAsAdministrator() = 0;
  // Whether the system's user database knows `user`, and so the groups that user belongs to.
  virtual bool KnowsUser(std::uint32_t user) = 0;
  // The name that database gives `user`, for the operator's messages; empty when it has none.
  virtual std::string UserName(std::uint32_t user) = 0;
  // The name the system gives `group`, for the operator's messages; empty when it has none.
  virtual std::string GroupName(std::uint32_t group) = 0;
  // The user and group whose rights the process has now (after TakeIdentity, those it took), for
  // the words of a refusal; false where the system judges rights by other means than owners by
  // number (Windows, whose files have access lists).
  virtual bool ActsAs(std::uint32_t& user, std::uint32_t& group) = 0;
  // Gives up the administrator's rights for good and takes those of `user` (with `group` where
  // the system knows no groups of the user). A failure of any step is reported, never ignored.
  virtual Status TakeIdentity(std::uint32_t user, std::uint32_t group) = 0;
};

}  // namespace rankwell::platform
