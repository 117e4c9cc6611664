// The roll journal written past the page cache, in memory: its pieces go as direct writes where the
// file system takes them and through the cache where it refuses, with the same bytes and the same
// night either way; and a power cut inside any of its writes (a torn page of a piece, the rest,
// the trailer) leaves a disk on which the same command rolls every record exactly once.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/run.h"
#include "support/fake_clock.h"
#include "support/fake_process.h"
#include "support/game_records.h"
#include "support/invariants.h"
#include "support/memory_file_system.h"

namespace rankwell::testing {
namespace {

const char* const kJournal = "RANKWELL.JNL";
constexpr std::size_t kPage = 4096;
constexpr std::size_t kSector = MemoryFileSystem::kSectorSize;

// Users enough for a journal of several pieces (16,384 entries each) and a part piece: two
// records in three played, so that the journal leaves records out.
constexpr std::uint64_t kUsers = 60000;

Bytes Users() {
  std::vector<UserSpec> specs(kUsers);
  for (std::uint64_t k = 0; k < kUsers; ++k) {
    specs[k].name = "user" + std::to_string(k);
    if (k % 3 == 0) continue;
    const auto day = static_cast<std::uint16_t>(k % 5 + 1);
    specs[k].asked = {day, 0, day, 0, day, 0, static_cast<std::uint16_t>(k % 7)};
    specs[k].answered = {1, 0, 1, 0, 1, 0, 0};
  }
  return UserFile(specs);
}

constexpr std::uint64_t kJournalled = kUsers - (kUsers + 2) / 3;
constexpr std::size_t kJournalBytes = 40 + kJournalled * 36 + 12 + 32;

std::unique_ptr<MemoryFileSystem> FreshDisk(const Bytes& users,
                                            MemoryFileSystem::DirectWrites direct) {
  auto disk = std::make_unique<MemoryFileSystem>();
  disk->direct_writes = direct;
  disk->AddFile("Quizet.usr", users);
  disk->AddFile("Quizet.DAT", DefaultCategoryFile());
  return disk;
}

struct NightRun {
  int status = -1;
  std::vector<std::string> log;
  std::unique_ptr<MemoryFileSystem> after_cut;
};

NightRun RunOn(MemoryFileSystem& disk, PowerCut cut = {}) {
  FaultyFileSystem files(disk);
  FaultyProcess process(files, disk);
  if (cut.at != 0) files.CutPower(disk, cut);
  RecordingConsole console;
  FakeBreakWatch breaks;
  FakeClock clock;
  NightRun run;
  run.status = app::RunAndReport({files, process, console, breaks, clock}, {});
  run.log = files.log();
  if (files.power_cut()) run.after_cut = files.disk_after_power_cut();
  return run;
}

TEST(DirectJournal, GoesPastTheCacheWhereTakenAndThroughItWhereRefusedWithTheSameNight) {
  const Bytes users = Users();
  // The whole pages of the journal but its unaligned end: the pieces and the whole pages of the
  // last part piece.
  const std::uint64_t whole = (40 + kJournalled * 36) / kPage * kPage;
  const std::uint64_t piece = std::uint64_t{16384} * 36;
  const struct {
    MemoryFileSystem::DirectWrites direct;
    std::uint64_t writes;
    std::uint64_t bytes;
  } cases[] = {
      {MemoryFileSystem::DirectWrites::kTaken, (whole + piece - 1) / piece, whole},
      {MemoryFileSystem::DirectWrites::kRefused, 0, 0},
  };
  std::optional<DirectorySnapshot> first;
  std::optional<std::vector<std::string>> first_log;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.direct == MemoryFileSystem::DirectWrites::kTaken ? "taken" : "refused");
    auto disk = FreshDisk(users, c.direct);
    const NightRun run = RunOn(*disk);
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(disk->direct_writes_made, c.writes);
    EXPECT_EQ(disk->direct_bytes_written, c.bytes);
    const DirectorySnapshot after = disk->Snapshot();
    EXPECT_TRUE(after.at("Quizet.usr") == RolledUserFile(users));
    EXPECT_EQ(after.count(kJournal), 0u);
    if (!first) {
      first = after;
      first_log = run.log;
    } else {
      // The same files, and the same calls in the same order: the journal's pieces do not
      // depend on where they go.
      EXPECT_TRUE(after == *first);
      EXPECT_TRUE(run.log == *first_log);
    }
  }
}

// What a power cut kept of the journal, against the journal the run was writing: the pages that
// hold both sectors it wrote and sectors it lost.
std::size_t TornPages(const Bytes& kept, const Bytes& whole) {
  std::size_t torn = 0;
  for (std::size_t page = 0; page < kept.size(); page += kPage) {
    bool some_kept = false;
    bool some_lost = false;
    for (std::size_t at = page; at < std::min(page + kPage, whole.size()); at += kSector) {
      const std::size_t end = std::min(at + kSector, whole.size());
      const bool same =
          end <= kept.size() && std::equal(whole.data() + at, whole.data() + end, kept.data() + at);
      (same ? some_kept : some_lost) = true;
    }
    if (some_kept && some_lost) ++torn;
  }
  return torn;
}

TEST(DirectJournal, APowerCutInsideAnyOfItsWritesLeavesARollTheSameCommandMakesOnce) {
  const Bytes users = Users();
  const Bytes rolled = RolledUserFile(users);
  auto reference = FreshDisk(users, MemoryFileSystem::DirectWrites::kTaken);
  const NightRun complete = RunOn(*reference);
  ASSERT_EQ(complete.status, 0);
  // The journal as the run wrote it whole: on the disk of a cut right after its directory's
  // flush.
  std::vector<std::uint64_t> after_journal_writes;
  std::uint64_t after_commit = 0;
  for (std::uint64_t at = 1; at <= complete.log.size(); ++at) {
    const std::string& call = complete.log[at - 1];
    if (call.rfind(std::string("write ") + kJournal, 0) == 0 && after_commit == 0) {
      after_journal_writes.push_back(at + 1);
    }
    if (call == std::string("sync ") + kJournal && after_commit == 0) after_commit = at + 2;
  }
  ASSERT_GT(after_journal_writes.size(), 3u) << "a journal of several pieces";
  ASSERT_NE(after_commit, 0u);
  Bytes whole;
  {
    auto disk = FreshDisk(users, MemoryFileSystem::DirectWrites::kTaken);
    const NightRun cut = RunOn(*disk, {after_commit, 1});
    ASSERT_TRUE(cut.after_cut);
    whole = cut.after_cut->Snapshot().at(kJournal);
    ASSERT_EQ(whole.size(), kJournalBytes);
  }

  std::size_t torn = 0;
  for (const std::uint64_t at : after_journal_writes) {
    for (std::uint64_t seed = 1; seed <= 3; ++seed) {
      SCOPED_TRACE("power cut before " + complete.log[at - 1] + " after " + complete.log[at - 2] +
                   ", seed " + std::to_string(seed));
      auto disk = FreshDisk(users, MemoryFileSystem::DirectWrites::kTaken);
      NightRun cut = RunOn(*disk, {at, seed});
      ASSERT_TRUE(cut.after_cut) << "the power cut never came";
      disk.reset();
      const DirectorySnapshot kept = cut.after_cut->Snapshot();
      ASSERT_EQ(kept.at("Quizet.usr"), users) << "a window moved before the journal was whole";
      if (kept.count(kJournal) != 0) torn += TornPages(kept.at(kJournal), whole);
      const NightRun again = RunOn(*cut.after_cut);
      EXPECT_EQ(again.status, 0);
      const DirectorySnapshot files = cut.after_cut->Snapshot();
      EXPECT_TRUE(files.at("Quizet.usr") == rolled) << "not every record rolled exactly once";
      EXPECT_EQ(files.count(kJournal), 0u);
    }
  }
  EXPECT_GT(torn, 0u) << "no cut tore a page of the journal";
}

}  // namespace
}  // namespace rankwell::testing
