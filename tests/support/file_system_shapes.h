// Test support: the file systems a game directory lives on, beside a local Linux one, as the
// in-memory file system plays them, so that a table of runs can go over each.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "support/memory_file_system.h"

namespace rankwell::testing {

enum class FileSystemShape {
  kLocal,  // ext4: owners and permission bits kept, a rename of an open file allowed
  // FAT through fusefat: every file 0755 and root's, fchmod and fchown fail with ENOSYS.
  kFat,
  // exFAT as it mounts by default: every file 0777 and root's, chmod succeeds and changes
  // nothing, chown is refused (EPERM, to root too).
  kExfat,
  // An SMB share: no owners or modes kept, and a rename of an open file refused as busy once the
  // client has removed the target; a rename that fails for any reason has removed it first.
  kShare,
  // The game on another machine holds the list and the category file open for a moment: the
  // first kBusyTries renames over the list, and opens of the category file and renames over it,
  // are refused as busy.
  kFilesHeldOpen,
};

const char* NameOf(FileSystemShape shape);
inline void PrintTo(FileSystemShape shape, std::ostream* out) {
  *out << NameOf(shape);
}

// How many tries of each file kFilesHeldOpen refuses.
inline constexpr std::uint64_t kBusyTries = 2;
// How many pauses a run may make before a FakeBreakWatch breaks it, for the files held open.
inline constexpr std::uint64_t kPausesForFilesHeldOpen = 2 * kBusyTries + 1;

// Makes `files` play `shape`; `list_name` is the name the list has in the directory, and the
// category file is "Quizet.DAT". Before the files are added: AddFile gives them the mount's mode.
void PlayShape(MemoryFileSystem& files, FileSystemShape shape, const std::string& list_name);
// The part of the shape that the failing layer plays: a share's failed renames.
void PlayShape(FaultyFileSystem& files, FileSystemShape shape);

}  // namespace rankwell::testing
