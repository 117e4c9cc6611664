// What kind of file system holds the game directory, as far as the system tells: the game's data
// often lives on a FAT or exFAT volume or on a share, where files have no owners of their own and
// the mount decides them all, and some of the words of a failed run depend on it.
#pragma once

#include <string>

namespace rankwell::platform {

enum class FileSystemFamily {
  kUnknown,  // not told, or any other: owners and permission bits as every file has its own
  kFat,      // FAT12, FAT16 or FAT32
  kExfat,
  kShare,  // an SMB share through the system's own client (CIFS, SMB2 and on), or a remote drive
  kFuse,   // a file system in user space, whatever it holds (see `type`)
};

struct FileSystemKind {
  FileSystemFamily family = FileSystemFamily::kUnknown;
  // The system's own name for it, where it gives one: "vfat", "fuse.exfat", "fuseblk", "FAT32".
  std::string type;
};

// Whether the file system keeps no owner or permission bits of its own for each file, so that
// the mount gives every file the same ones: FAT, exFAT and shares, and the FUSE drivers of them.
bool KeepsNoOwners(const FileSystemKind& kind);

// The kind in the operator's words: "an exFAT volume (exfat)", "a FUSE mount (fuse.fusefat)".
std::string FileSystemWords(const FileSystemKind& kind);

// The options by which a mount of a file system that KeepsNoOwners gives every file to one user,
// which only that user may write, and the user whose identity a run as root takes gets in:
// "uid= and gid= of that user and umask=022".
std::string OptionsForOneOwner(const FileSystemKind& kind);

}  // namespace rankwell::platform
