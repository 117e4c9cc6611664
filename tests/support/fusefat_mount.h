// Test support: a small FAT image mounted through fusefat with the options a test gives, for what
// the tool makes of a real mount that keeps no owners, and of one that lets in no user but the
// one who mounted it. Needs root, /dev/fuse, fusefat and mkfs.vfat.
#pragma once

#include <string>

#include "support/game_dir.h"

namespace rankwell::testing {

// Why no test can mount through fusefat here, for GTEST_SKIP; empty when one can.
std::string WhyFusefatCannotMount();

// Mounted at dir/mnt until destroyed (the test's TempDir must outlive it).
class FusefatMount {
 public:
  // `options` as fusefat takes them after -o, e.g. "rw+,uid=65534,gid=65534,umask=022".
  FusefatMount(const TempDir& dir, const std::string& options);
  ~FusefatMount();
  FusefatMount(const FusefatMount&) = delete;
  FusefatMount& operator=(const FusefatMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& point() const { return point_; }

 private:
  std::string point_;
  bool mounted_ = false;
};

}  // namespace rankwell::testing
