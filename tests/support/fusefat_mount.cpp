#include "support/fusefat_mount.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace rankwell::testing {
namespace {

bool Installed(const std::string& program) {
  for (const char* directory : {"/usr/bin/", "/usr/sbin/", "/bin/", "/sbin/"}) {
    if (::access((directory + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

}  // namespace

std::string WhyFusefatCannotMount() {
  if (::geteuid() != 0) return "mounting through FUSE needs root";
  if (::access("/dev/fuse", R_OK | W_OK) != 0) return "there is no /dev/fuse";
  if (!Installed("fusefat") || !Installed("mkfs.vfat")) {
    return "fusefat and mkfs.vfat (packages fusefat, dosfstools) are not installed";
  }
  return "";
}

FusefatMount::FusefatMount(const TempDir& dir, const std::string& options) : point_(dir / "mnt") {
  const std::string image = dir / "fat.img";
  if (::mkdir(point_.c_str(), 0755) != 0) return;
  // 8 MiB: FAT16, made in an instant.
  mounted_ =
      std::system(("mkfs.vfat -C " + image + " 8192 >/dev/null 2>&1").c_str()) == 0 &&
      std::system(
          ("fusefat -o " + options + " " + image + " " + point_ + " >/dev/null 2>&1").c_str()) == 0;
}

FusefatMount::~FusefatMount() {
  if (mounted_ &&
      std::system(("fusermount -u " + point_ + " || umount -l " + point_).c_str()) != 0) {
    ADD_FAILURE() << "could not unmount " << point_;
  }
}

}  // namespace rankwell::testing
