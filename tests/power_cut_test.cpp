// The power-cut model of the in-memory file system, rule by rule: what was flushed is kept, the
// directory's changes since its last flush are kept as an ordered prefix, and each write since
// its file's last flush is kept sector by sector at random. The tests of whole runs cut by power
// rely on these rules, so each is shown here on its own, over many seeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/memory_file_system.h"

namespace rankwell::testing {
namespace {

using platform::ErrorKind;
using platform::Status;
using Snapshot = std::map<std::string, MemoryBytes>;

constexpr std::uint64_t kSeeds = 200;
constexpr std::size_t kSector = MemoryFileSystem::kSectorSize;

MemoryBytes Filled(std::size_t size, std::uint8_t value) {
  return MemoryBytes(size, value);
}

void Write(platform::File& file, std::uint64_t offset, const MemoryBytes& bytes) {
  std::size_t moved = 0;
  ASSERT_TRUE(file.WriteAt(offset, bytes.data(), bytes.size(), moved).ok());
  ASSERT_EQ(moved, bytes.size());
}

// A new file of the directory with `bytes` in it, flushed and closed, its name not yet flushed.
void Create(MemoryFileSystem& files, const std::string& name, const MemoryBytes& bytes) {
  std::unique_ptr<platform::File> file;
  ASSERT_TRUE(files.CreateExclusive(name, 0644, file).ok());
  Write(*file, 0, bytes);
  ASSERT_TRUE(file->Flush().ok());
  ASSERT_TRUE(file->Close().ok());
}

TEST(PowerCut, KeepsWhatWasFlushed) {
  MemoryFileSystem files;
  files.AddFile("old", Filled(3000, 0x11));
  Create(files, "new", Filled(1500, 0x22));
  std::unique_ptr<platform::File> old_file;
  ASSERT_TRUE(files.OpenExisting("old", old_file).ok());
  Write(*old_file, 100, Filled(2000, 0x33));
  Write(*old_file, 2900, Filled(700, 0x44));  // past the end
  ASSERT_TRUE(old_file->Flush().ok());
  ASSERT_TRUE(files.FlushDirectory(".").ok());
  const Snapshot expected = files.Snapshot();

  // A flushed file that has been removed, with the removal flushed, stays gone.
  Create(files, "gone", Filled(10, 0x55));
  ASSERT_TRUE(files.FlushDirectory(".").ok());
  ASSERT_TRUE(files.Remove("gone").ok());
  ASSERT_TRUE(files.FlushDirectory(".").ok());

  for (std::uint64_t seed = 0; seed < kSeeds; ++seed) {
    EXPECT_EQ(files.AfterPowerCut(seed)->Snapshot(), expected) << "seed " << seed;
  }
}

TEST(PowerCut, KeepsTheDirectorysChangesSinceItsFlushAsAnOrderedPrefix) {
  MemoryFileSystem files;
  const MemoryBytes a = Filled(5, 'a');
  const MemoryBytes b = Filled(6, 'b');
  const MemoryBytes c = Filled(7, 'c');
  files.AddFile("a", a);
  files.AddFile("b", b);
  Create(files, "c", c);
  ASSERT_TRUE(files.Rename("c", "d").ok());
  ASSERT_TRUE(files.Remove("a").ok());
  ASSERT_TRUE(files.Rename("b", "a").ok());
  // What the disk holds with none, one, ... all four changes made.
  const std::vector<Snapshot> prefixes = {
      {{"a", a}, {"b", b}}, {{"a", a}, {"b", b}, {"c", c}}, {{"a", a}, {"b", b}, {"d", c}},
      {{"b", b}, {"d", c}}, {{"a", b}, {"d", c}},
  };
  ASSERT_EQ(files.Snapshot(), prefixes.back());

  std::set<std::size_t> seen;
  for (std::uint64_t seed = 0; seed < kSeeds; ++seed) {
    const Snapshot after = files.AfterPowerCut(seed)->Snapshot();
    const auto found = std::find(prefixes.begin(), prefixes.end(), after);
    ASSERT_NE(found, prefixes.end()) << "seed " << seed << ": no prefix of the changes";
    seen.insert(static_cast<std::size_t>(found - prefixes.begin()));
  }
  EXPECT_EQ(seen.size(), prefixes.size()) << "some prefix never came";

  // A directory flush keeps everything before it; only what came after is in doubt.
  ASSERT_TRUE(files.FlushDirectory(".").ok());
  ASSERT_TRUE(files.Remove("d").ok());
  std::set<Snapshot> outcomes;
  for (std::uint64_t seed = 0; seed < kSeeds; ++seed) {
    outcomes.insert(files.AfterPowerCut(seed)->Snapshot());
  }
  EXPECT_EQ(outcomes, (std::set<Snapshot>{{{"a", b}, {"d", c}}, {{"a", b}}}));
}

TEST(PowerCut, KeepsEachUnflushedWriteSectorBySectorAtRandom) {
  MemoryFileSystem files;
  files.AddFile("f", Filled(4 * kSector, 0x11));
  std::unique_ptr<platform::File> file;
  ASSERT_TRUE(files.OpenExisting("f", file).ok());
  // Over the middle of sectors 0 to 3, then past the end into sectors 4 and 5, then again over
  // sector 1, which the later write wins where both are kept.
  Write(*file, 256, Filled(3 * kSector, 0x22));
  Write(*file, 4 * kSector, Filled(kSector + 100, 0x33));
  Write(*file, kSector + 10, Filled(20, 0x44));
  // The pieces of each write in each sector, with the bytes the piece holds.
  struct Piece {
    std::ptrdiff_t from, to;
    std::uint8_t value;
  };
  const std::vector<Piece> pieces = {
      {256, 512, 0x22},   {512, 1024, 0x22},  {1024, 1536, 0x22}, {1536, 1792, 0x22},
      {2048, 2560, 0x33}, {2560, 2660, 0x33}, {522, 542, 0x44},
  };

  std::map<std::size_t, std::set<bool>> kept_or_lost;
  std::set<MemoryBytes> contents;
  for (std::uint64_t seed = 0; seed < kSeeds; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const MemoryBytes after = files.AfterPowerCut(seed)->Snapshot().at("f");
    contents.insert(after);
    // The content must be the flushed one with some of the pieces written over it, in order:
    // each piece whole or not at all, and nothing else changed.
    bool matched = false;
    for (unsigned kept = 0; kept < (1u << pieces.size()) && !matched; ++kept) {
      MemoryBytes rebuilt = Filled(4 * kSector, 0x11);
      for (std::size_t i = 0; i < pieces.size(); ++i) {
        if ((kept >> i & 1u) == 0) continue;
        const Piece& piece = pieces[i];
        if (static_cast<std::ptrdiff_t>(rebuilt.size()) < piece.to) {
          rebuilt.resize(static_cast<std::size_t>(piece.to));
        }
        std::fill(rebuilt.begin() + piece.from, rebuilt.begin() + piece.to, piece.value);
      }
      if (rebuilt != after) continue;
      matched = true;
      for (std::size_t i = 0; i < pieces.size(); ++i) kept_or_lost[i].insert((kept >> i & 1u) != 0);
    }
    EXPECT_TRUE(matched) << "a sector neither as flushed nor as written, or a wrong size";
  }
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    EXPECT_EQ(kept_or_lost[i].size(), 2u) << "piece " << i << " was always or never kept";
  }
  EXPECT_GT(contents.size(), 20u) << "the sectors are not drawn independently";

  // The seed decides: the same seed, the same disk.
  EXPECT_EQ(files.AfterPowerCut(7)->Snapshot(), files.AfterPowerCut(7)->Snapshot());
  // A flush makes every sector certain.
  ASSERT_TRUE(file->Flush().ok());
  for (std::uint64_t seed = 0; seed < 20; ++seed) {
    EXPECT_EQ(files.AfterPowerCut(seed)->Snapshot(), files.Snapshot());
  }
}

// Through the counting file system: the cut comes just before the chosen operation, which never
// happens, and every later call fails, so that nothing more reaches the disk that is kept.
TEST(PowerCut, ComesBeforeTheChosenOperationAndStopsEveryLaterOne) {
  auto run = [](std::uint64_t cut_at, std::uint64_t seed) {
    MemoryFileSystem memory;
    FaultyFileSystem files(memory);
    files.CutPower(memory, {cut_at, seed});
    std::unique_ptr<platform::File> file;
    std::vector<Status> results;
    results.push_back(files.CreateExclusive("x", 0644, file));  // 1
    std::size_t moved = 0;
    const MemoryBytes bytes = Filled(100, 0x5A);
    if (file) {
      results.push_back(file->WriteAt(0, bytes.data(), bytes.size(), moved));  // 2
      results.push_back(file->Flush());                                        // 3
      results.push_back(file->Close());                                        // 4
    }
    results.push_back(files.FlushDirectory("."));  // 5
    results.push_back(files.Rename("x", "y"));     // 6
    EXPECT_TRUE(files.power_cut());
    for (std::size_t i = cut_at - 1; i < results.size(); ++i) {
      EXPECT_EQ(results[i].kind(), ErrorKind::kDeviceError) << "call " << i + 1 << " after the cut";
    }
    EXPECT_EQ(files.operations(), results.size());
    std::unique_ptr<MemoryFileSystem> disk = files.disk_after_power_cut();
    return disk ? disk->Snapshot() : Snapshot{{"no disk", {}}};
  };
  const MemoryBytes written = Filled(100, 0x5A);
  std::set<Snapshot> before_directory_flush;
  std::set<Snapshot> before_the_file_flush;
  for (std::uint64_t seed = 0; seed < 50; ++seed) {
    EXPECT_EQ(run(1, seed), Snapshot{});
    before_the_file_flush.insert(run(3, seed));
    before_directory_flush.insert(run(5, seed));
    EXPECT_EQ(run(6, seed), (Snapshot{{"x", written}}));  // the rename never came
  }
  EXPECT_EQ(before_directory_flush, (std::set<Snapshot>{{}, {{"x", written}}}));
  EXPECT_EQ(before_the_file_flush, (std::set<Snapshot>{{}, {{"x", {}}}, {{"x", written}}}));
}

}  // namespace
}  // namespace rankwell::testing
