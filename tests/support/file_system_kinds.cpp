#include "support/file_system_kinds.h"

namespace rankwell::testing {

const char* NameOf(FileSystemKind kind) {
  switch (kind) {
    case FileSystemKind::kLocal:
      return "Local";
    case FileSystemKind::kFat:
      return "Fat";
    case FileSystemKind::kExfat:
      return "Exfat";
    case FileSystemKind::kShare:
      return "Share";
    case FileSystemKind::kFilesHeldOpen:
      return "FilesHeldOpen";
  }
  return "?";
}

void PlayKind(MemoryFileSystem& files, FileSystemKind kind, const std::string& list_name) {
  using Attributes = MemoryFileSystem::Attributes;
  switch (kind) {
    case FileSystemKind::kLocal:
      break;
    case FileSystemKind::kFat:
      files.attributes = Attributes::kNotSupported;
      files.mount_mode = 0755;
      break;
    case FileSystemKind::kExfat:
      files.attributes = Attributes::kIgnored;
      files.mount_mode = 0777;
      break;
    case FileSystemKind::kShare:
      files.attributes = Attributes::kIgnored;
      files.mount_mode = 0755;
      files.open_files_pinned = true;
      break;
    case FileSystemKind::kFilesHeldOpen:
      files.busy = {{list_name, kBusyTries}, {"Quizet.DAT", kBusyTries}};
      break;
  }
}

void PlayKind(FaultyFileSystem& files, FileSystemKind kind) {
  files.failed_renames_remove_target = kind == FileSystemKind::kShare;
}

}  // namespace rankwell::testing
