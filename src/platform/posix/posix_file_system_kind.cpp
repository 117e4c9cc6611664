#include "platform/posix/posix_file_system_kind.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#ifdef __linux__
#include <sys/vfs.h>
#endif

namespace rankwell::platform {
namespace {

// The whole of a small text file of the kernel's; empty when it cannot be read.
std::string ReadKernelText(const std::string& path) {
  int descriptor = -1;
  do {
    descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return {};
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got < 0) text.clear();
      break;
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(descriptor);
  return text;
}

// The number at the start of `text`, or -1.
long LeadingNumber(std::string_view text) {
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == 0 || digits > 18) return -1;
  return std::strtol(std::string(text.substr(0, digits)).c_str(), nullptr, 10);
}

}  // namespace

long MountIdIn(std::string_view fdinfo) {
  constexpr std::string_view kKey = "mnt_id:";
  std::size_t at = 0;
  while (at < fdinfo.size()) {
    std::size_t end = fdinfo.find('\n', at);
    if (end == std::string_view::npos) end = fdinfo.size();
    std::string_view line = fdinfo.substr(at, end - at);
    if (line.substr(0, kKey.size()) == kKey) {
      line.remove_prefix(kKey.size());
      while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
      return LeadingNumber(line);
    }
    at = end + 1;
  }
  return -1;
}

std::string MountTypeIn(std::string_view mountinfo, long mount_id) {
  std::size_t at = 0;
  while (at < mountinfo.size()) {
    std::size_t end = mountinfo.find('\n', at);
    if (end == std::string_view::npos) end = mountinfo.size();
    const std::string_view line = mountinfo.substr(at, end - at);
    at = end + 1;
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos || LeadingNumber(line) != mount_id ||
        space != std::to_string(mount_id).size()) {
      continue;
    }
    const std::size_t separator = line.find(" - ");
    if (separator == std::string_view::npos) return {};
    const std::string_view rest = line.substr(separator + 3);
    return std::string(rest.substr(0, rest.find(' ')));
  }
  return {};
}

FileSystemKind PosixFileSystemKind(int directory) {
  FileSystemKind kind;
#ifdef __linux__
  struct statfs status {};
  int result = 0;
  do {
    result = ::fstatfs(directory, &status);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return kind;
  const char* type = nullptr;
  switch (static_cast<std::uint32_t>(status.f_type)) {
    case 0x4d44:  // MSDOS_SUPER_MAGIC, for vfat and msdos alike
      kind.family = FileSystemFamily::kFat;
      type = "vfat";
      break;
    case 0x2011BAB0:  // EXFAT_SUPER_MAGIC
      kind.family = FileSystemFamily::kExfat;
      type = "exfat";
      break;
    case 0xFF534D42:  // CIFS_SUPER_MAGIC
      kind.family = FileSystemFamily::kShare;
      type = "cifs";
      break;
    case 0xFE534D42:  // SMB2_SUPER_MAGIC
      kind.family = FileSystemFamily::kShare;
      type = "smb3";
      break;
    case 0x517B:  // SMB_SUPER_MAGIC, the client before CIFS
      kind.family = FileSystemFamily::kShare;
      type = "smbfs";
      break;
    case 0x65735546:  // FUSE_SUPER_MAGIC: which driver, only the mount's type says
      kind.family = FileSystemFamily::kFuse;
      type = "fuse";
      break;
    default:
      return kind;
  }
  const long mount_id = MountIdIn(ReadKernelText("/proc/self/fdinfo/" + std::to_string(directory)));
  if (mount_id >= 0) kind.type = MountTypeIn(ReadKernelText("/proc/self/mountinfo"), mount_id);
  if (kind.type.empty()) kind.type = type;
#else
  (void)directory;
#endif
  return kind;
}

}  // namespace rankwell::platform
