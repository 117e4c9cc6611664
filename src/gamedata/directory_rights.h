// The rights a run works with in the game directory. Operators run the tool as root from a
// scheduler in a directory that belongs to the game's own user; whatever that user can put there
// (a link to a file of root's, say) must not let the run do anything that the user could not.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/file_system.h"
#include "platform/process.h"

namespace rankwell::gamedata {

// To be called before any game file is opened. A `process` with the administrator's rights in a
// directory that belongs to another user takes that user's identity for good (error at 0012:0006
// when any step fails); in a directory of root's that its group or others may write it refuses
// (5 at 0011:0006), and so it does in a directory of a user the system does not know whose group
// is root's (5 at 0014:0006). Any other process keeps the rights it has. Gives the user whose
// identity it took, if it took one.
std::optional<std::uint32_t> TakeDirectoryOwnersRights(platform::FileSystem& files,
                                                       platform::Process& process);

}  // namespace rankwell::gamedata
