// File::BeginDirectWrites on real file systems: writes past the cache where the file system takes
// them, and where it takes the flag but not the write (a buffer out of alignment here, as some
// FUSE drivers refuse every direct write), the same bytes through the cache; after
// EndDirectWrites every call as before. Whatever a file system says, the bytes land.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "io/aligned_bytes.h"
#include "platform/posix/posix_file_system.h"
#include "support/fusefat_mount.h"
#include "support/game_dir.h"

namespace rankwell::testing {
namespace {

constexpr std::size_t kAlign = platform::File::kDirectAlignment;

std::vector<std::uint8_t> Pattern(std::size_t length, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(length);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
  return bytes;
}

void Write(platform::File& file, std::uint64_t offset, const std::uint8_t* bytes,
           std::size_t length) {
  std::size_t moved = 0;
  const platform::Status status = file.WriteAt(offset, bytes, length, moved);
  ASSERT_TRUE(status.ok()) << status.message();
  ASSERT_EQ(moved, length);
}

// Two aligned pages, a page from memory out of alignment (refused past the cache, so made through
// it), then after the end of direct writes a few bytes anywhere, and the whole read back.
void ExpectWritesLand(platform::FileSystem& files, bool& taken) {
  std::unique_ptr<platform::File> file;
  ASSERT_TRUE(files.CreateExclusive("JOURNAL.TST", 0644, file).ok());
  taken = file->BeginDirectWrites();

  io::AlignedBytes pages(2 * kAlign + 1);
  const std::vector<std::uint8_t> first = Pattern(2 * kAlign, 1);
  std::copy(first.begin(), first.end(), pages.begin());
  ASSERT_NO_FATAL_FAILURE(Write(*file, 0, pages.data(), 2 * kAlign));
  const std::vector<std::uint8_t> second = Pattern(kAlign, 2);
  std::copy(second.begin(), second.end(), pages.begin() + 1);
  ASSERT_NO_FATAL_FAILURE(Write(*file, 2 * kAlign, pages.data() + 1, kAlign));
  const std::vector<std::uint8_t> third = Pattern(kAlign, 3);
  std::copy(third.begin(), third.end(), pages.begin());
  ASSERT_NO_FATAL_FAILURE(Write(*file, 3 * kAlign, pages.data(), kAlign));
  file->EndDirectWrites();
  const std::vector<std::uint8_t> tail = Pattern(44, 4);
  ASSERT_NO_FATAL_FAILURE(Write(*file, 4 * kAlign, tail.data(), tail.size()));
  ASSERT_TRUE(file->Flush().ok());

  std::vector<std::uint8_t> expected = first;
  expected.insert(expected.end(), second.begin(), second.end());
  expected.insert(expected.end(), third.begin(), third.end());
  expected.insert(expected.end(), tail.begin(), tail.end());
  std::vector<std::uint8_t> read(expected.size() + 10);
  std::size_t got = 0;
  ASSERT_TRUE(file->ReadAt(0, read.data(), read.size(), got).ok());
  read.resize(got);
  EXPECT_TRUE(read == expected) << "the file does not hold what was written";
  std::uint64_t size = 0;
  ASSERT_TRUE(file->Size(size).ok());
  EXPECT_EQ(size, expected.size());
  EXPECT_TRUE(file->Close().ok());
}

TEST(PosixDirectWrites, GoPastTheCacheOrThroughItAndEveryByteLands) {
  TempDir dir;
  platform::PosixFileSystem files(dir.path());
  bool taken = false;
  ASSERT_NO_FATAL_FAILURE(ExpectWritesLand(files, taken));
  // The tests' directory is on ext4 or tmpfs, which take direct writes (tmpfs since Linux 6.6).
  std::cout << "direct writes " << (taken ? "taken" : "refused") << " in " << dir.path() << "\n";
  EXPECT_EQ(dir.Read("JOURNAL.TST").size(), 4 * kAlign + 44);
}

TEST(PosixDirectWrites, OnAFuseMountTheBytesLandWhateverTheDriverSays) {
  if (const std::string why = WhyFusefatCannotMount(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  const FusefatMount mount(dir, "rw+");
  if (!mount.mounted()) GTEST_SKIP() << "fusefat could not mount an image here";
  platform::PosixFileSystem files(mount.point());
  bool taken = false;
  ASSERT_NO_FATAL_FAILURE(ExpectWritesLand(files, taken));
  std::cout << "direct writes " << (taken ? "taken" : "refused") << " by fusefat\n";
}

}  // namespace
}  // namespace rankwell::testing
