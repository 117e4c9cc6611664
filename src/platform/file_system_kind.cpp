#include "platform/file_system_kind.h"

#include <string>
#include <string_view>

namespace rankwell::platform {

bool KeepsNoOwners(const FileSystemKind& kind) {
  switch (kind.family) {
    case FileSystemFamily::kFat:
    case FileSystemFamily::kExfat:
    case FileSystemFamily::kShare:
      return true;
    case FileSystemFamily::kUnknown:
      return false;
    case FileSystemFamily::kFuse:
      break;
  }
  // A FUSE type is "fuse" or "fuseblk", then the driver's own name after a dot, where it gives
  // one. A block device under FUSE is in practice exFAT or NTFS, and both mount with one owner
  // and one set of bits for every file unless told otherwise.
  const std::string_view type = kind.type;
  if (type == "fuseblk") return true;
  const std::string_view::size_type dot = type.find('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view driver = type.substr(dot + 1);
  for (const std::string_view without_owners :
       {"exfat", "exfat-fuse", "fusefat", "vfat", "msdos", "smbnetfs", "ntfs", "ntfs-3g"}) {
    if (driver == without_owners) return true;
  }
  return false;
}

std::string FileSystemWords(const FileSystemKind& kind) {
  std::string words;
  switch (kind.family) {
    case FileSystemFamily::kFat:
      words = "a FAT volume";
      break;
    case FileSystemFamily::kExfat:
      words = "an exFAT volume";
      break;
    case FileSystemFamily::kShare:
      words = "an SMB share";
      break;
    case FileSystemFamily::kFuse:
      words = "a FUSE mount";
      break;
    case FileSystemFamily::kUnknown:
      words = "a file system";
      break;
  }
  return kind.type.empty() ? words : words + " (" + kind.type + ")";
}

std::string OptionsForOneOwner(const FileSystemKind& kind) {
  switch (kind.family) {
    case FileSystemFamily::kShare:
      // The CIFS client takes the bits of files and of directories apart, and has no umask.
      return "uid= and gid= of that user, file_mode=0644 and dir_mode=0755";
    case FileSystemFamily::kFuse:
      // Without allow_other a FUSE mount lets in its mounter alone: root, not the game's user.
      return "uid= and gid= of that user, umask=022 and allow_other";
    case FileSystemFamily::kFat:
    case FileSystemFamily::kExfat:
    case FileSystemFamily::kUnknown:
      break;
  }
  return "uid= and gid= of that user and umask=022";
}

}  // namespace rankwell::platform
