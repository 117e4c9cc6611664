// RANKWELL.WIT, the second witness of the rolls: its slots (a torn or damaged one leaves the
// other, the newer whole one wins), what a run does with it in place (a link or anything but a
// file stops the run before anything is written), and what it keeps when RANKWELL.DAY is
// removed, emptied or damaged after a roll: the same day's run changes nothing.
#include "toplist/roll_witness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/run.h"
#include "gamedata/directory_listing.h"
#include "gamedata/little_endian.h"
#include "gamedata/run_error.h"
#include "io/crc32.h"
#include "platform/read_only_file_system.h"
#include "support/expect_entries.h"
#include "support/fake_process.h"
#include "support/in_memory_run.h"
#include "support/invariants.h"
#include "support/memory_file_system.h"
#include "view/roll_status.h"

namespace rankwell::testing {
namespace {

using platform::LocalTime;
using toplist::StoredWitness;
using toplist::WitnessState;

const LocalTime kYesterday = DaysAfter(kTestNow, -1);

const std::vector<UserSpec> kUsers = {
    {"Ann", {10, 10, 10, 10, 10, 10, 10}, {6, 6, 6, 6, 6, 6, 6}},
    {"Bob", {1, 2, 3, 4, 5, 6, 7}, {0, 1, 0, 1, 0, 1, 0}},
};

Bytes Rolled(int times) {
  Bytes users = UserFile(kUsers);
  for (int i = 0; i < times; ++i) users = RolledUserFile(users);
  return users;
}

WitnessState SomeState() {
  WitnessState state;
  // Yesterday's roll made by FORCE, and so is the one under way.
  state.last =
      toplist::RollRecord{7, kTestNow, {kYesterday, DaysAfter(kTestNow, -2)}, {false, true, false}};
  state.forgotten_through = -3;
  state.begun = toplist::BegunRoll{8, DaysAfter(kTestNow, 1), 1000, 612, 0xDEADBEEF, true};
  return state;
}

// The slot's check value put right after a change to its bytes.
Bytes Resealed(Bytes slot) {
  gamedata::StoreU32(io::Crc32(0, slot.data(), 4092), slot.data() + 4092);
  return slot;
}

// Which rolls FORCE made lies where a slot had zeros before the witness knew of FORCE: one bit a
// roll remembered from byte 3653, in the order of the moments, and a byte at 3717 for the roll
// under way. A slot of that time, zeros there, reads as it did, no roll forced.
TEST(WitnessSlot, SaysWhichRollsForceMadeWhereOlderSlotsHaveZeros) {
  const Bytes bytes = toplist::EncodeWitnessSlot(SomeState(), 5);
  EXPECT_EQ(bytes[3653], 0x02) << "the second roll remembered, bit 1";
  EXPECT_TRUE(
      std::all_of(bytes.begin() + 3654, bytes.begin() + 3717, [](auto b) { return b == 0; }));
  EXPECT_EQ(bytes[3717], 1);
  EXPECT_TRUE(
      std::all_of(bytes.begin() + 3718, bytes.begin() + 4092, [](auto b) { return b == 0; }));

  Bytes older = bytes;
  older[3653] = 0;
  older[3717] = 0;
  older = Resealed(older);
  std::uint64_t counter = 0;
  const auto decoded = toplist::DecodeWitnessSlot(older.data(), older.size(), counter);
  ASSERT_TRUE(decoded.has_value());
  WitnessState unforced = SomeState();
  unforced.last->forced.clear();
  unforced.begun->forced = false;
  EXPECT_TRUE(*decoded == unforced);
  for (std::size_t k = 0; k < 3; ++k) EXPECT_FALSE(toplist::WasForced(*decoded->last, k));
  EXPECT_FALSE(decoded->begun->forced);

  // The last of 512 rolls, in the last bit of the map.
  WitnessState full;
  full.last = toplist::RollRecord{600, kTestNow, {}, std::vector<bool>(512, false)};
  for (int k = 1; k < 512; ++k) full.last->earlier.push_back(DaysAfter(kTestNow, -k));
  full.last->forced[511] = true;
  const Bytes full_bytes = toplist::EncodeWitnessSlot(full, 1);
  EXPECT_EQ(full_bytes[3716], 0x80);
  const auto full_decoded =
      toplist::DecodeWitnessSlot(full_bytes.data(), full_bytes.size(), counter);
  ASSERT_TRUE(full_decoded.has_value());
  EXPECT_TRUE(toplist::WasForced(*full_decoded->last, 511));
  EXPECT_FALSE(toplist::WasForced(*full_decoded->last, 510));
}

TEST(WitnessSlot, HoldsEveryPartOfTheStateAndItsCounter) {
  const WitnessState states[] = {WitnessState{}, SomeState()};
  for (const WitnessState& state : states) {
    const Bytes bytes = toplist::EncodeWitnessSlot(state, 41);
    ASSERT_EQ(bytes.size(), toplist::kWitnessSlotSize);
    std::uint64_t counter = 0;
    const auto decoded = toplist::DecodeWitnessSlot(bytes.data(), bytes.size(), counter);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE(*decoded == state);
    EXPECT_EQ(counter, 41u);
  }
  // As long a memory as RANKWELL.WIT keeps, and no longer.
  WitnessState full;
  full.last = toplist::RollRecord{600, kTestNow, {}, {}};
  for (int k = 1; k < 600; ++k) full.last->earlier.push_back(DaysAfter(kTestNow, -k));
  const Bytes bytes = toplist::EncodeWitnessSlot(full, 1);
  std::uint64_t counter = 0;
  const auto decoded = toplist::DecodeWitnessSlot(bytes.data(), bytes.size(), counter);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->last->earlier.size(), toplist::kWitnessRolls - 1);
  EXPECT_EQ(DecodeWitnessFile(Concat({bytes, Bytes(4096, 0)}))->moments.size(), 512u)
      << "the tests' own reading differs";
}

TEST(WitnessSlot, ADamagedSlotIsNone) {
  const Bytes whole = toplist::EncodeWitnessSlot(SomeState(), 3);
  struct Case {
    const char* name;
    std::function<Bytes()> bytes;
  };
  const auto flipped = [&whole](std::size_t at) {
    Bytes bytes = whole;
    bytes[at] ^= 0x10;
    return bytes;
  };
  const Case cases[] = {
      {"a flipped bit in the magic", [&] { return flipped(1); }},
      {"a flipped bit in the counter", [&] { return flipped(8); }},
      {"a flipped bit in the roll under way", [&] { return flipped(50); }},
      {"a flipped bit in the padding", [&] { return flipped(3000); }},
      {"a flipped bit in the check value", [&] { return flipped(4095); }},
      {"cut short", [&] { return Head(whole, 4095); }},
      {"another version",
       [&] {
         Bytes bytes = whole;
         bytes[4] = 2;
         return bytes;
       }},
      {"zeros", [] { return Bytes(4096, 0); }},
      {"a roll forced past the rolls remembered",
       [&] {
         Bytes bytes = whole;
         bytes[3653] |= 0x08;  // the fourth of three
         return Resealed(bytes);
       }},
      {"a roll under way forced, and none under way",
       [] {
         WitnessState state = SomeState();
         state.begun.reset();
         Bytes bytes = toplist::EncodeWitnessSlot(state, 3);
         bytes[3717] = 1;
         return Resealed(bytes);
       }},
      {"the roll under way's byte neither 0 nor 1",
       [&] {
         Bytes bytes = whole;
         bytes[3717] = 2;
         return Resealed(bytes);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = c.bytes();
    std::uint64_t counter = 0;
    EXPECT_FALSE(toplist::DecodeWitnessSlot(bytes.data(), bytes.size(), counter).has_value());
  }
}

// The file as a run reads it: the newer of two whole slots, the other where one is torn or
// damaged, damaged where neither is whole, absent where its first write was cut short.
TEST(WitnessFile, TheNewestWholeSlotIsTheState) {
  WitnessState older;
  older.last = toplist::RollRecord{4, kYesterday, {}, {}};
  const WitnessState newer = SomeState();
  const Bytes old_slot = toplist::EncodeWitnessSlot(older, 9);
  const Bytes new_slot = toplist::EncodeWitnessSlot(newer, 10);
  Bytes torn = new_slot;
  std::fill(torn.begin() + 2048, torn.end(), 0);  // a write cut after its first half
  struct Case {
    const char* name;
    Bytes file;
    StoredWitness::State state;
    std::optional<WitnessState> found;
    std::size_t slot;
  };
  const Case cases[] = {
      {"the newer in the second slot", Concat({old_slot, new_slot}), StoredWitness::State::kPresent,
       newer, 1},
      {"the newer in the first slot", Concat({new_slot, old_slot}), StoredWitness::State::kPresent,
       newer, 0},
      {"the newer torn", Concat({old_slot, torn}), StoredWitness::State::kPresent, older, 0},
      {"one slot only", old_slot, StoredWitness::State::kPresent, older, 0},
      {"both damaged", Concat({torn, torn}), StoredWitness::State::kDamaged, std::nullopt, 0},
      {"a slot and a half of zeros", Bytes(6000, 0), StoredWitness::State::kDamaged, std::nullopt,
       0},
      {"cut short", Head(old_slot, 100), StoredWitness::State::kDamaged, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem files;
    files.AddFile("rankwell.wit", c.file);
    gamedata::DirectoryListing listing;
    const StoredWitness stored = toplist::ReadWitness(files, listing);
    EXPECT_EQ(stored.state, c.state);
    EXPECT_EQ(stored.name, std::optional<std::string>("rankwell.wit"));
    if (c.found) {
      EXPECT_TRUE(stored.found == *c.found);
      EXPECT_EQ(stored.slot, c.slot);
    }
  }
}

// The tool never makes a link of the witness's name, and writes in place what it finds there:
// a link, whoever owns it, or anything but a regular file stops the run before the list.
TEST(WitnessFile, ALinkOrAnythingButAFileStopsTheRunBeforeAnythingIsWritten) {
  struct Case {
    const char* name;
    std::function<void(MemoryFileSystem&)> put;
    std::string line;
  };
  const Case cases[] = {
      {"a link of root's to a file",
       [](MemoryFileSystem& files) {
         files.AddFile("outside", Bytes(8192, 0x55));
         files.AddSymlink("RANKWELL.WIT", "outside", 0);
       },
       "Runtime error 005 at 0015:0009.\n"},
      {"a dangling link",
       [](MemoryFileSystem& files) { files.AddSymlink("RANKWELL.WIT", "nowhere", 0); },
       "Runtime error 005 at 0015:0009.\n"},
      {"a directory", [](MemoryFileSystem& files) { files.AddDirectory("Rankwell.Wit"); },
       "Runtime error 005 at 0016:0009.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem files;
    files.AddFile("Quizet.usr", UserFile(kUsers));
    files.AddFile("Quizet.DAT", DefaultCategoryFile());
    files.AddFile("RANKWELL.DAY", RollRecordFile(3, kYesterday));
    c.put(files);
    const DirectorySnapshot before = files.Snapshot();
    const InMemoryRun run = RunInMemory(files, {});
    EXPECT_EQ(run.status, 5);
    EXPECT_EQ(run.console, BannerLines(30) + c.line);
    EXPECT_EQ(files.Snapshot(), before);
  }
}

// A witness that the run may not write stops the run before it changes anything, as any file of
// the tool's: a roll could not say that it began.
TEST(WitnessFile, OneTheRunMayNotWriteStopsTheRunBeforeItChangesAnything) {
  MemoryFileSystem files;
  files.AddFile("Quizet.usr", UserFile(kUsers));
  files.AddFile("Quizet.DAT", DefaultCategoryFile());
  files.AddFile("RANKWELL.DAY", RollRecordFile(3, kYesterday));
  WitnessState state;
  state.last = toplist::RollRecord{3, kYesterday, {}, {}};
  files.AddFile("RANKWELL.WIT", Concat({toplist::EncodeWitnessSlot(state, 1), Bytes(4096, 0)}),
                0444);
  files.privileged = false;
  const DirectorySnapshot before = files.Snapshot();
  const InMemoryRun run = RunInMemory(files, {});
  EXPECT_EQ(run.status, 5);
  EXPECT_EQ(run.console, BannerLines(30) + "Runtime error 005 at 0001:0009.\n");
  EXPECT_EQ(files.Snapshot(), before);
}

// The last roll as both witnesses tell it.
TEST(LastRoll, IsTheNewerWitnessWithTheLongerMemory) {
  const LocalTime two_days_ago = DaysAfter(kTestNow, -2);
  WitnessState witnessed;
  // The roll of two days ago made by FORCE; RANKWELL.DAY cannot say so.
  witnessed.last = toplist::RollRecord{5, kYesterday, {two_days_ago}, {false, true}};
  const toplist::RollRecord today{6, kTestNow, {kYesterday}, {}};
  const toplist::RollRecord yesterday{5, kYesterday, {}, {}};
  const toplist::RollRecord restored{4, two_days_ago, {}, {}};
  const toplist::RollRecord unrelated{6, kTestNow, {DaysAfter(kTestNow, -9)}, {}};
  // The witness saw today's roll begin under FORCE, and its last write was lost.
  WitnessState saw_begin = witnessed;
  saw_begin.begun = toplist::BegunRoll{6, kTestNow, 2, 1, 0, true};
  // ... or a roll of that number begun at another moment, which is not the record's.
  WitnessState saw_another_begin = saw_begin;
  saw_another_begin.begun->started = DaysAfter(kTestNow, 1);
  struct Case {
    const char* name;
    std::optional<toplist::RollRecord> record;
    const WitnessState* witness;
    std::optional<toplist::RollRecord> last;
  };
  const Case cases[] = {
      {"neither", std::nullopt, nullptr, std::nullopt},
      {"the record alone", today, nullptr, today},
      {"the witness alone", std::nullopt, &witnessed, witnessed.last},
      {"the same roll: the witness's memory", yesterday, &witnessed, witnessed.last},
      {"a record restored from before", restored, &witnessed, witnessed.last},
      {"the record a roll ahead, the witness's memory after it", today, &witnessed,
       toplist::RollRecord{6, kTestNow, {kYesterday, two_days_ago}, {false, false, true}}},
      {"the record ahead but of other rolls", unrelated, &witnessed, unrelated},
      {"the record a roll ahead that the witness saw begin under FORCE", today, &saw_begin,
       toplist::RollRecord{6, kTestNow, {kYesterday, two_days_ago}, {true, false, true}}},
      {"the record a roll ahead, and the witness saw another roll begin", today, &saw_another_begin,
       toplist::RollRecord{6, kTestNow, {kYesterday, two_days_ago}, {false, false, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto last = toplist::LastRollOf(c.record, c.witness);
    ASSERT_EQ(last.has_value(), c.last.has_value());
    if (!last) continue;
    WitnessState got;
    got.last = last;
    WitnessState want;
    want.last = c.last;
    EXPECT_TRUE(got == want);
  }
}

// After today's roll RANKWELL.DAY is lost (tidied away, restored from a backup without it,
// damaged): the witness still knows today's roll, and the same day's run changes nothing; the
// next day's rolls once and writes the record anew, remembering the rolls before.
TEST(SecondWitness, KeepsTheDayWhenTheRecordIsLost) {
  struct Case {
    const char* name;
    std::function<void(MemoryFileSystem&)> lose;
    std::string errors;
  };
  const std::string from_witness =
      "rankwell: RANKWELL.DAY is damaged; the day of the last roll-over is taken from "
      "RANKWELL.WIT.\n";
  const Case cases[] = {
      {"removed", [](MemoryFileSystem& files) { files.Remove("RANKWELL.DAY"); }, ""},
      {"emptied",
       [](MemoryFileSystem& files) {
         files.Remove("RANKWELL.DAY");
         files.AddFile("RANKWELL.DAY", Bytes{});
       },
       from_witness},
      {"a flipped byte",
       [](MemoryFileSystem& files) {
         Bytes record = files.Snapshot().at("RANKWELL.DAY");
         record[20] ^= 0x04;
         files.Remove("RANKWELL.DAY");
         files.AddFile("RANKWELL.DAY", record);
       },
       from_witness},
      {"an older one restored",
       [](MemoryFileSystem& files) {
         files.Remove("RANKWELL.DAY");
         files.AddFile("RANKWELL.DAY", RollRecordFile(10, DaysAfter(kTestNow, -2)));
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem files;
    files.AddFile("Quizet.usr", UserFile(kUsers));
    files.AddFile("Quizet.DAT", DefaultCategoryFile());
    files.AddFile("RANKWELL.DAY", RollRecordFile(11, kYesterday));
    // A directory that has never seen the tool is rolled without a word.
    const InMemoryRun first = RunInMemory(files, {});
    ASSERT_EQ(first.status, 0);
    EXPECT_EQ(first.errors, RolledLogLine(1, 2));
    c.lose(files);
    const DirectorySnapshot lost = files.Snapshot();

    const InMemoryRun again = RunInMemory(files, {}, LocalTime{2026, 3, 14, 9, 30, 0});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.console,
              BannerLines(30) + "Today's roll-over was done at 00:05:00; nothing was changed.\n");
    EXPECT_EQ(again.errors, c.errors + kDoneHint +
                                LogLine("nothing changed: today's roll-over was done "
                                        "already",
                                        "/srv/quizet", LocalTime{2026, 3, 14, 9, 30, 0}));
    EXPECT_EQ(files.Snapshot(), lost);

    // rankwell-view check tells it as the run does.
    platform::ReadOnlyFileSystem viewed(std::make_unique<FaultyFileSystem>(files));
    EXPECT_EQ(view::RollStatusLine(viewed, LocalTime{2026, 3, 14, 9, 30, 0}),
              std::optional<std::string>(
                  "The last roll-over was done on 2026-03-14 at 00:05:00: today's is done.\n"));

    const LocalTime tomorrow = DaysAfter(kTestNow, 1);
    const InMemoryRun next = RunInMemory(files, {}, tomorrow);
    EXPECT_EQ(next.status, 0);
    ExpectEntries(next.after,
                  {{"Quizet.usr", Rolled(2)},
                   {"Quizet.DAT", DefaultCategoryFile()},
                   {"WEEKLY.DAT", WeeklyEntryRecord("Ann", 60, 36)},
                   {"RANKWELL.DAY", RollRecordFile(13, tomorrow, {kTestNow, kYesterday})}});
  }
}

// With every witness gone the directory looks as one the tool has never seen: a run rolls as a
// first run, and standard error says so, since the list that an earlier run wrote is there. Where
// a witness is there but damaged, standard error says that the day is unknown.
TEST(SecondWitness, EveryWitnessLostRollsAsAFirstRun) {
  struct Case {
    const char* name;
    std::function<void(MemoryFileSystem&)> lose;
    std::string errors;
  };
  const Case cases[] = {
      {"both removed",
       [](MemoryFileSystem& files) {
         files.Remove("RANKWELL.DAY");
         files.Remove("RANKWELL.WIT");
       },
       "rankwell: neither RANKWELL.DAY nor RANKWELL.WIT was here, though WEEKLY.DAT was: the day "
       "of the last roll-over was unknown, and the run rolled as a first run does.\n"},
      {"the record removed, the witness damaged",
       [](MemoryFileSystem& files) {
         files.Remove("RANKWELL.DAY");
         files.Remove("RANKWELL.WIT");
         files.AddFile("RANKWELL.WIT", Bytes(8192, 0x5A));
       },
       "rankwell: RANKWELL.WIT is damaged; the day of the last roll-over is taken as unknown.\n"},
      {"both damaged",
       [](MemoryFileSystem& files) {
         files.Remove("RANKWELL.DAY");
         files.AddFile("RANKWELL.DAY", Bytes(28, 0));
         files.Remove("RANKWELL.WIT");
         files.AddFile("RANKWELL.WIT", Bytes(8192, 0));
       },
       "rankwell: RANKWELL.DAY is damaged; the day of the last roll-over is taken as unknown.\n"
       "rankwell: RANKWELL.WIT is damaged; the day of the last roll-over is taken as unknown.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem files;
    files.AddFile("Quizet.usr", UserFile(kUsers));
    files.AddFile("Quizet.DAT", DefaultCategoryFile());
    ASSERT_EQ(RunInMemory(files, {}).status, 0);
    c.lose(files);
    const InMemoryRun again = RunInMemory(files, {});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.console, CompleteRun(30, 1));
    EXPECT_EQ(again.errors, c.errors + RolledLogLine(1, 2));
    // Rolled a second time today, as a first run rolls.
    ExpectEntries(again.after, {{"Quizet.usr", Rolled(2)},
                                {"Quizet.DAT", DefaultCategoryFile()},
                                {"WEEKLY.DAT", WeeklyEntryRecord("Ann", 60, 36)},
                                {"RANKWELL.DAY", RollRecordFile(1)}});
  }
}

// Runs the tool on `files` at kTestNow and, just before the first call whose log line is `call`,
// removes RANKWELL.WIT as an operator tidying the directory would; the power goes as `cut` says.
struct RemovalRun {
  InMemoryRun run;
  std::vector<std::string> log;
  std::uint64_t operations = 0;
  std::unique_ptr<MemoryFileSystem> after_cut;  // the disk, where the power was cut
};
RemovalRun RunRemovingWitnessAt(MemoryFileSystem& files, const std::string& call,
                                PowerCut cut = {}) {
  FaultyFileSystem faulty(files);
  bool removed = false;
  faulty.before_call = [&](const std::string& line) {
    if (!removed && line == call) {
      removed = true;
      files.Delete("RANKWELL.WIT");
    }
    return platform::Status();
  };
  faulty.CutPower(files, cut);
  FaultyProcess process(faulty, files);
  RecordingConsole console;
  FakeBreakWatch breaks;
  FakeClock clock(kTestNow);
  RemovalRun removal;
  removal.run.status = app::RunAndReport({faulty, process, console, breaks, clock}, {});
  removal.run.console = console.text;
  removal.run.errors = console.error_text;
  removal.run.after = files.Snapshot();
  removal.log = faulty.log();
  removal.operations = faulty.operations();
  removal.after_cut = faulty.disk_after_power_cut();
  EXPECT_TRUE(removed || faulty.power_cut()) << "no call " << call;
  return removal;
}

// A directory rolled yesterday, by a run that left its witness.
void RolledYesterday(MemoryFileSystem& files) {
  files.AddFile("Quizet.DAT", DefaultCategoryFile());
  files.AddFile("Quizet.usr", UserFile(kUsers));
  ASSERT_EQ(RunInMemory(files, {}, kYesterday).status, 0);
}

// The witness removed while a run goes on, at any moment before its roll is recorded: the run
// makes it anew, whole, and rolls as it would have, also once the roll record's replacement
// holds the working file (the witness's write that says the roll began then cannot use it).
TEST(SecondWitness, RemovedDuringTheRunIsMadeAnewAndTheRollGoesOn) {
  struct Case {
    const char* name;
    bool rolled_yesterday;  // else the run finds no witness and makes one before its roll
    std::string removed_at;
  };
  const Case cases[] = {
      {"after the scan, before the roll", true, "create RANKWELL.JNL"},
      {"once the record holds the working file", true, "write RANKWELL.JNL 0+112"},
      {"once the record holds the working file, the witness made by this run", false,
       "write RANKWELL.JNL 0+112"},
      {"after the roll began", true, "read RANKWELL.JNL 40+72"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem files;
    if (c.rolled_yesterday) {
      RolledYesterday(files);
    } else {
      files.AddFile("Quizet.DAT", DefaultCategoryFile());
      files.AddFile("Quizet.usr", Rolled(1));
      files.AddFile("RANKWELL.DAY", RollRecordFile(1, kYesterday));
    }
    const InMemoryRun run = RunRemovingWitnessAt(files, c.removed_at).run;
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.console, CompleteRun(30, 1));
    EXPECT_EQ(run.errors, RolledLogLine(1, 2));
    EXPECT_EQ(run.after.count("RANKWELL.WIT"), 1U);
    ExpectEntries(run.after, {{"Quizet.usr", Rolled(2)},
                              {"Quizet.DAT", DefaultCategoryFile()},
                              {"WEEKLY.DAT", WeeklyEntryRecord("Ann", 60, 36)},
                              {"RANKWELL.DAY", RollRecordFile(2, kTestNow, {kYesterday})}});
  }
}

// The witness made anew while the record holds the working file is written where it goes, not
// put in place whole: a power cut anywhere from its removal on, and the same command again,
// leave what the run uncut leaves.
TEST(SecondWitness, RemovedOnceTheRecordHoldsTheWorkingFileThenAPowerCutAnywhere) {
  const std::string removed_at = "write RANKWELL.JNL 0+112";
  MemoryFileSystem uncut;
  RolledYesterday(uncut);
  const RemovalRun complete = RunRemovingWitnessAt(uncut, removed_at);
  ASSERT_EQ(complete.run.status, 0) << complete.run.errors;
  const auto from = std::find(complete.log.begin(), complete.log.end(), removed_at);
  ASSERT_NE(from, complete.log.end());
  const LocalTime later = LocalTime{2026, 3, 14, 0, 35, 0};
  for (auto k = static_cast<std::uint64_t>(from - complete.log.begin()) + 1;
       k <= complete.operations; ++k) {
    for (const std::uint64_t seed : {k, k + 1000}) {
      SCOPED_TRACE("power cut before operation " + std::to_string(k) + " (" + complete.log[k - 1] +
                   "), seed " + std::to_string(seed));
      MemoryFileSystem game;
      RolledYesterday(game);
      RemovalRun cut = RunRemovingWitnessAt(game, removed_at, {k, seed});
      ASSERT_TRUE(cut.after_cut) << "the power cut never came";
      const InMemoryRun again = RunInMemory(*cut.after_cut, {}, later);
      EXPECT_EQ(again.status, 0) << again.errors;
      const auto differences =
          DifferencesFromCompleteRun(complete.run.after, again.after, {kTestNow, later});
      EXPECT_TRUE(differences.empty()) << Joined(differences);
    }
  }
}

}  // namespace
}  // namespace rankwell::testing
