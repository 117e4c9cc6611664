// File::BeginDirectReads and ReadPastCache on real file systems: whole pages read past the cache
// where the file system takes such reads, through it where it does not, and where it takes the
// reader but not the read (a buffer out of alignment here, as a FUSE driver may refuse every
// direct read), the same bytes through the cache. (fusefat is left out: it gives zeros for a read
// that begins at the last part cluster of a file, through the cache as past it.) The bytes written
// through the cache meanwhile, as the roll's marks are while its threads read the journal, are what
// a read finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "io/aligned_bytes.h"
#include "platform/posix/posix_file_system.h"
#include "support/game_dir.h"

namespace rankwell::testing {
namespace {

constexpr std::size_t kAlign = platform::File::kDirectAlignment;
// Whole pages and a part page, as the journal ends with its trailer and marks.
constexpr std::size_t kFileBytes = 24 * kAlign + 44;

std::vector<std::uint8_t> Pattern(std::size_t length, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(length);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
  return bytes;
}

void Write(platform::File& file, std::uint64_t offset, const std::vector<std::uint8_t>& bytes) {
  std::size_t moved = 0;
  const platform::Status status = file.WriteAt(offset, bytes.data(), bytes.size(), moved);
  ASSERT_TRUE(status.ok()) << status.message();
  ASSERT_EQ(moved, bytes.size());
}

// Reads `length` bytes at `offset` past the cache into `pages` from `skew` bytes past its aligned
// start, and expects `expected` from `offset` on, the file ending where it ends.
void ExpectRead(platform::File& file, std::uint64_t offset, std::size_t length, std::size_t skew,
                const std::vector<std::uint8_t>& expected) {
  io::AlignedBytes pages(length + skew);
  std::size_t got = 0;
  const platform::Status status = file.ReadPastCache(offset, pages.data() + skew, length, got);
  ASSERT_TRUE(status.ok()) << status.message();
  const std::size_t present =
      offset >= expected.size()
          ? 0
          : std::min<std::size_t>(length, expected.size() - static_cast<std::size_t>(offset));
  ASSERT_EQ(got, present);
  EXPECT_TRUE(std::equal(pages.begin() + static_cast<std::ptrdiff_t>(skew),
                         pages.begin() + static_cast<std::ptrdiff_t>(skew + got),
                         expected.begin() + static_cast<std::ptrdiff_t>(offset)))
      << "the bytes at " << offset << " are not those written";
}

// A file written through the cache and flushed, then read back past it: the whole file and its
// last page alone (both come back short at the end); the last page again after a write through
// the cache that no flush has reached; a read from memory out of alignment; an aligned one after
// it. Then the same file opened for reading only, read whole.
void ExpectReadsFindTheBytes(platform::FileSystem& files, bool& taken) {
  std::vector<std::uint8_t> expected = Pattern(kFileBytes, 5);
  {
    std::unique_ptr<platform::File> file;
    ASSERT_TRUE(files.CreateExclusive("JOURNAL.TST", 0644, file).ok());
    ASSERT_NO_FATAL_FAILURE(Write(*file, 0, expected));
    ASSERT_TRUE(file->Flush().ok());
    taken = file->BeginDirectReads();
    EXPECT_EQ(file->BeginDirectReads(), taken) << "asked again, it says otherwise";
    const std::size_t last = kFileBytes / kAlign * kAlign;
    ASSERT_NO_FATAL_FAILURE(ExpectRead(*file, 0, last + kAlign, 0, expected));
    ASSERT_NO_FATAL_FAILURE(ExpectRead(*file, last, kAlign, 0, expected));
    const std::vector<std::uint8_t> mark = Pattern(16, 9);
    ASSERT_NO_FATAL_FAILURE(Write(*file, kFileBytes - 16, mark));
    std::copy(mark.begin(), mark.end(), expected.end() - 16);
    ASSERT_NO_FATAL_FAILURE(ExpectRead(*file, last, kAlign, 0, expected));
    ASSERT_NO_FATAL_FAILURE(ExpectRead(*file, kAlign, 2 * kAlign, 1, expected));
    ASSERT_NO_FATAL_FAILURE(ExpectRead(*file, 0, 3 * kAlign, 0, expected));
    EXPECT_TRUE(file->Close().ok());
  }
  std::unique_ptr<platform::File> file;
  ASSERT_TRUE(files.OpenForReading("JOURNAL.TST", file).ok());
  file->BeginDirectReads();
  ASSERT_NO_FATAL_FAILURE(ExpectRead(*file, 0, kFileBytes / kAlign * kAlign + kAlign, 0, expected));
  EXPECT_TRUE(file->Close().ok());
}

TEST(PosixDirectReads, GoPastTheCacheOrThroughItAndFindEveryByteWritten) {
  TempDir dir;
  platform::PosixFileSystem files(dir.path());
  bool taken = false;
  ASSERT_NO_FATAL_FAILURE(ExpectReadsFindTheBytes(files, taken));
  std::cout << "direct reads " << (taken ? "taken" : "refused") << " in " << dir.path() << "\n";
}

// As the roll's threads read the journal's units while its marks are written into the last page:
// each thread its own pages, the last page too, through the one file.
TEST(PosixDirectReads, ThreadsReadTheirPagesWhileTheLastPageIsWritten) {
  TempDir dir;
  platform::PosixFileSystem files(dir.path());
  std::unique_ptr<platform::File> file;
  ASSERT_TRUE(files.CreateExclusive("JOURNAL.TST", 0644, file).ok());
  const std::vector<std::uint8_t> expected = Pattern(kFileBytes, 3);
  ASSERT_NO_FATAL_FAILURE(Write(*file, 0, expected));
  ASSERT_TRUE(file->Flush().ok());
  file->BeginDirectReads();
  constexpr std::size_t kThreads = 4;
  constexpr std::size_t kPagesEach = 6;
  std::vector<int> right(kThreads, 0);  // one per thread, not packed as bits
  std::vector<std::thread> readers;
  for (std::size_t t = 0; t < kThreads; ++t) {
    readers.emplace_back([&, t]() {
      bool all = true;
      for (int round = 0; round < 20; ++round) {
        io::AlignedBytes pages(kPagesEach * kAlign);
        std::size_t got = 0;
        const std::uint64_t at = t * kPagesEach * kAlign;
        all = all && file->ReadPastCache(at, pages.data(), pages.size(), got).ok() &&
              got == pages.size() &&
              std::equal(pages.begin(), pages.end(), expected.begin() + static_cast<long>(at));
      }
      right[t] = all ? 1 : 0;
    });
  }
  // The marks' bytes change; the bytes before them must not.
  const std::size_t last = kFileBytes / kAlign * kAlign;
  for (int round = 0; round < 20; ++round) {
    ASSERT_NO_FATAL_FAILURE(
        Write(*file, kFileBytes - 32, Pattern(32, static_cast<std::uint8_t>(round))));
    io::AlignedBytes page(kAlign);
    std::size_t got = 0;
    ASSERT_TRUE(file->ReadPastCache(last, page.data(), page.size(), got).ok());
    ASSERT_EQ(got, kFileBytes - last);
    EXPECT_TRUE(std::equal(page.begin(), page.begin() + static_cast<long>(got - 32),
                           expected.begin() + static_cast<long>(last)));
    EXPECT_TRUE(std::equal(page.begin() + static_cast<long>(got - 32),
                           page.begin() + static_cast<long>(got),
                           Pattern(32, static_cast<std::uint8_t>(round)).begin()))
        << "a read past the cache missed the write before it";
  }
  for (std::thread& reader : readers) reader.join();
  for (std::size_t t = 0; t < kThreads; ++t) EXPECT_EQ(right[t], 1) << "thread " << t;
  EXPECT_TRUE(file->Close().ok());
}

}  // namespace
}  // namespace rankwell::testing
