#include "gamedata/directory_rights.h"

#include "gamedata/run_error.h"

namespace rankwell::gamedata {

std::optional<std::uint32_t> TakeDirectoryOwnersRights(platform::FileSystem& files,
                                                       platform::Process& process) {
  platform::EntryInfo directory;
  StopOnFailure(files.Inspect(".", directory), FileOperation::kInspect, GameFileId::kDirectory);
  if (!process.RunsAsAdministrator()) return std::nullopt;
  if (directory.owner == 0) {
    // Anybody who may write the directory could plant links and files in it for root to follow.
    constexpr std::uint32_t kGroupOrOthersMayWrite = 0022;
    if ((directory.mode & kGroupOrOthersMayWrite) != 0) {
      throw RunError(kErrorAccessDenied, FileOperation::kCheckDirectory, GameFileId::kDirectory);
    }
    return std::nullopt;
  }
  // The groups of a user the system does not know are not known either, so the run would take
  // the directory's group; root's would give it every file of that group.
  if (directory.group == 0 && !process.KnowsUser(directory.owner)) {
    throw RunError(kErrorAccessDenied, FileOperation::kCheckDirectoryGroup, GameFileId::kDirectory);
  }
  // With the owner's own rights, the kernel judges every open as it would for the game's user.
  StopOnFailure(process.TakeIdentity(directory.owner, directory.group),
                FileOperation::kTakeIdentity, GameFileId::kDirectory);
  return directory.owner;
}

}  // namespace rankwell::gamedata
