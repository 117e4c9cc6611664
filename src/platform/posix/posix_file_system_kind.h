// The kind of file system under a directory on a POSIX system, and the readers of the kernel's
// texts that it takes the type from, apart so that tests can give them texts of their own.
#pragma once

#include <string>
#include <string_view>

#include "platform/file_system_kind.h"

namespace rankwell::platform {

// The kind of the file system that holds the open directory `directory`: on Linux by the magic
// number of its statfs, with the type of its mount from /proc/self/mountinfo (found by the mount
// ID in /proc/self/fdinfo, which a process may read of its own files whatever it may do on the
// mount). Unknown elsewhere, and wherever the system tells nothing.
FileSystemKind PosixFileSystemKind(int directory);

// The mount ID in a text of /proc/self/fdinfo/N's form (its "mnt_id:" line); -1 when it has none.
long MountIdIn(std::string_view fdinfo);

// The file-system type of the mount `mount_id` in a text of /proc/self/mountinfo's form (the
// first field after the " - " that ends the optional fields); empty when the text has no such
// mount.
std::string MountTypeIn(std::string_view mountinfo, long mount_id);

}  // namespace rankwell::platform
