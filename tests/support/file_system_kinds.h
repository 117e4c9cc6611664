// Test support: the file systems a game directory lives on, beside a local Linux one, as the
// in-memory file system plays them, so that a table of runs can go over each.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "support/memory_file_system.h"

namespace rankwell::testing {

enum class FileSystemKind {
  kLocal,  // ext4: owners and permission bits kept, a rename of an open file allowed
  // FAT through fusefat: every file 0755 and root's, fchmod and fchown fail with ENOSYS.
  kFat,
  // exFAT as it mounts by default: every file 0777 and root's, chmod succeeds and changes
  // nothing, chown is refused (EPERM, to root too).
  kExfat,
  // An SMB share: no owners or modes kept, and a rename of an open file refused as busy once the
  // client has removed the target; a rename that fails for any reason has removed it first.
  kShare,
  // The game on another machine holds the list open: the first renames over it are refused as
  // busy, as many as the wait allows without a break in the tests (FakeBreakWatch).
  kListHeldOpen,
};

const char* NameOf(FileSystemKind kind);
inline void PrintTo(FileSystemKind kind, std::ostream* out) {
  *out << NameOf(kind);
}

// How many renames over the list kListHeldOpen refuses.
inline constexpr std::uint64_t kListBusyTries = 2;

// Makes `files` play `kind`; `list_name` is the name the list has in the directory (kListHeldOpen
// refuses renames over it). Before the files are added: AddFile gives them the mount's mode.
void PlayKind(MemoryFileSystem& files, FileSystemKind kind, const std::string& list_name);
// The part of the kind that the failing layer plays: a share's failed renames.
void PlayKind(FaultyFileSystem& files, FileSystemKind kind);

}  // namespace rankwell::testing
