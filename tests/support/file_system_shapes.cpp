#include "support/file_system_shapes.h"

namespace rankwell::testing {

const char* NameOf(FileSystemShape shape) {
  switch (shape) {
    case FileSystemShape::kLocal:
      return "Local";
    case FileSystemShape::kFat:
      return "Fat";
    case FileSystemShape::kExfat:
      return "Exfat";
    case FileSystemShape::kShare:
      return "Share";
    case FileSystemShape::kFilesHeldOpen:
      return "FilesHeldOpen";
  }
  return "?";
}

void PlayShape(MemoryFileSystem& files, FileSystemShape shape, const std::string& list_name) {
  using Attributes = MemoryFileSystem::Attributes;
  using platform::FileSystemFamily;
  switch (shape) {
    case FileSystemShape::kLocal:
      break;
    case FileSystemShape::kFat:
      files.attributes = Attributes::kNotSupported;
      files.mount_mode = 0755;
      files.kind = {FileSystemFamily::kFuse, "fuse.fusefat"};
      break;
    case FileSystemShape::kExfat:
      files.attributes = Attributes::kIgnored;
      files.mount_mode = 0777;
      files.kind = {FileSystemFamily::kFuse, "fuse.exfat"};
      break;
    case FileSystemShape::kShare:
      files.attributes = Attributes::kIgnored;
      files.mount_mode = 0755;
      files.open_files_pinned = true;
      files.kind = {FileSystemFamily::kFuse, "fuse.smbnetfs"};
      break;
    case FileSystemShape::kFilesHeldOpen:
      files.busy = {{list_name, kBusyTries}, {"Quizet.DAT", kBusyTries}};
      break;
  }
}

void PlayShape(FaultyFileSystem& files, FileSystemShape shape) {
  files.failed_renames_remove_target = shape == FileSystemShape::kShare;
}

}  // namespace rankwell::testing
