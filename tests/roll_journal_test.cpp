// The roll through its journal, in memory: what a rolling run writes (only the records that change,
// neighbours together), the journal's bytes, and what the next run makes of a journal it finds:
// an unfinished roll finished exactly once, a damaged journal removed, a user file that no longer
// fits it refused with nothing changed.
#include "toplist/roll_journal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/run.h"
#include "support/fake_clock.h"
#include "support/fake_process.h"
#include "support/game_records.h"
#include "support/invariants.h"
#include "support/memory_file_system.h"
#include "toplist/played_days.h"
#include "toplist/roll_record.h"
#include "toplist/user_record.h"
#include "toplist/user_roll.h"
#include "toplist/user_scan.h"

namespace rankwell::testing {
namespace {

constexpr std::size_t kUser = 485;
constexpr std::size_t kDaysAt = 285;
const char* const kJournal = "RANKWELL.JNL";

// Twelve users; records 0, 3, 4, 8 and 11 did not play in the last seven days (their windows are
// zeros and roll to themselves). Record 1 is the only one listed.
Bytes Users() {
  std::vector<UserSpec> users(12);
  for (std::size_t k = 0; k < users.size(); ++k) users[k].name = "user" + std::to_string(k);
  users[1].asked = {9, 9, 9, 9, 9, 9, 9};
  users[1].answered = {6, 6, 6, 6, 6, 6, 6};
  users[2].answered = {0, 0, 0, 0, 0, 0, 1};
  users[5].asked = {1, 0, 0, 0, 0, 0, 0};  // only its oldest day: rolls to zeros
  for (const std::size_t k : {std::size_t{6}, std::size_t{7}, std::size_t{10}})
    users[k].asked = {1, 2, 3, 4, 5, 6, static_cast<std::uint16_t>(k)};
  users[9] = {"*", {30, 30, 30, 30, 30, 30, 30}, {30, 30, 30, 30, 30, 30, 30}};
  return UserFile(users);
}
const std::vector<std::uint64_t> kActive = {1, 2, 5, 6, 7, 9, 10};

const std::string kListLines = ScanLines(1) + kListWritten;
const std::string kFinished = "Finishing the last roll-over...Done!\n";

// `users` with the given records rolled once.
Bytes RolledOnly(const Bytes& users, const std::vector<std::uint64_t>& records) {
  Bytes result = users;
  for (const std::uint64_t k : records) {
    const Bytes rolled = RolledUserRecord(users.data() + k * kUser);
    std::copy(rolled.begin(), rolled.end(),
              result.begin() + static_cast<std::ptrdiff_t>(k * kUser));
  }
  return result;
}

struct Outcome {
  int status = -1;
  std::string console;
  DirectorySnapshot before;
  DirectorySnapshot after;
  std::vector<std::string> log;
};

Outcome RunIn(MemoryFileSystem& memory, const std::vector<std::string>& arguments,
              Fault fault = {}) {
  Outcome outcome;
  outcome.before = memory.Snapshot();
  FaultyFileSystem files(memory, fault);
  FaultyProcess process(files, memory);
  RecordingConsole console;
  FakeBreakWatch breaks;
  FakeClock clock;
  outcome.status = app::RunAndReport({files, process, console, breaks, clock}, arguments);
  outcome.console = console.text;
  outcome.after = memory.Snapshot();
  outcome.log = files.log();
  return outcome;
}

void ExpectSound(const Outcome& run, const std::vector<std::string>& arguments) {
  const auto problems =
      CheckInvariants(run.before, run.after, arguments, {run.status, 0, run.console, false});
  EXPECT_TRUE(problems.empty()) << Joined(problems);
}

std::vector<std::string> UserFileWrites(const std::vector<std::string>& log) {
  std::vector<std::string> writes;
  for (const std::string& call : log) {
    if (call.rfind("write Quizet.usr ", 0) == 0) writes.push_back(call.substr(17));
  }
  return writes;
}

void SetUpGame(MemoryFileSystem& memory, const Bytes& users) {
  memory.AddFile("Quizet.usr", users);
  memory.AddFile("Quizet.DAT", DefaultCategoryFile());
}

// `days` with the current day of each array set.
toplist::DayBytes WithCurrentDays(toplist::DayBytes days, std::uint16_t asked,
                                  std::uint16_t answered) {
  days[12] = static_cast<std::uint8_t>(asked);
  days[13] = static_cast<std::uint8_t>(asked >> 8);
  days[26] = static_cast<std::uint8_t>(answered);
  days[27] = static_cast<std::uint8_t>(answered >> 8);
  return days;
}

// --- the days of one record against its journal ------------------------------------------------

TEST(ClassifyDays, TellsTheRollsStagesApart) {
  using toplist::DayState;
  toplist::DayBytes journalled{};
  for (std::size_t i = 0; i < journalled.size(); ++i)
    journalled[i] = static_cast<std::uint8_t>(i + 1);
  toplist::DayBytes rolled = journalled;
  toplist::RollDays(rolled.data());
  auto joined = [&](const toplist::DayBytes& front, const toplist::DayBytes& back,
                    std::size_t cut) {
    toplist::DayBytes days = back;
    std::copy_n(front.begin(), cut, days.begin());
    return days;
  };
  toplist::DayBytes changed = rolled;
  changed[26] = 9;  // the game counted a question today
  toplist::DayBytes cut_twice = joined(rolled, journalled, 10);
  cut_twice[20] = rolled[20];
  struct Case {
    const char* name;
    toplist::DayBytes now;
    DayState expected;
  };
  const std::vector<Case> cases = {
      {"as journalled", journalled, DayState::kAsJournalled},
      {"rolled", rolled, DayState::kRolled},
      {"front rolled, cut in the asked days", joined(rolled, journalled, 5), DayState::kCutShort},
      {"front rolled, cut between the arrays", joined(rolled, journalled, 14), DayState::kCutShort},
      {"front rolled, cut in the last byte", joined(rolled, journalled, 27), DayState::kCutShort},
      {"back rolled (sectors written out of order)", joined(journalled, rolled, 9),
       DayState::kCutShort},
      {"changed after the roll", changed, DayState::kChanged},
      {"new and old bytes in three pieces", cut_twice, DayState::kChanged},
      {"zeros", toplist::DayBytes{}, DayState::kChanged},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toplist::ClassifyDays(c.now.data(), journalled.data(), rolled.data()), c.expected)
        << c.name;
  }
}

// The game's plays between a cut roll and its finish grow the current day of each array; the
// finish tells them from anyone else's change, and from its own roll, by the other days.
TEST(PlayedDays, RollsOnceWithTheGamesPlaysInTheNewCurrentDay) {
  using toplist::DayBytes;
  auto days = [](const Days& asked, const Days& answered) {
    DayBytes bytes{};
    for (std::size_t d = 0; d < 7; ++d) {
      bytes[2 * d] = static_cast<std::uint8_t>(asked[d]);
      bytes[2 * d + 1] = static_cast<std::uint8_t>(asked[d] >> 8);
      bytes[14 + 2 * d] = static_cast<std::uint8_t>(answered[d]);
      bytes[15 + 2 * d] = static_cast<std::uint8_t>(answered[d] >> 8);
    }
    return bytes;
  };
  auto joined = [](const DayBytes& front, const DayBytes& back, std::size_t cut) {
    DayBytes bytes = back;
    std::copy_n(front.begin(), cut, bytes.begin());
    return bytes;
  };
  const DayBytes journalled = days({1, 2, 3, 4, 5, 6, 300}, {0, 1, 2, 3, 4, 5, 6});
  const DayBytes rolled = days({2, 3, 4, 5, 6, 300, 0}, {1, 2, 3, 4, 5, 6, 0});
  // Day arrays at these file offsets have no sector boundary inside them, or one after byte 9,
  // 13 (inside the asked current day, 300 = 0x012C) or 20.
  constexpr std::uint64_t kWhole = 600;
  auto edge_after = [](std::uint64_t bytes) { return 1024 - bytes; };
  const DayBytes equal = days({4, 4, 4, 4, 4, 4, 4}, {3, 3, 3, 3, 3, 3, 3});
  const DayBytes equal_rolled = days({4, 4, 4, 4, 4, 4, 0}, {3, 3, 3, 3, 3, 3, 0});
  struct Case {
    const char* name;
    DayBytes journalled;
    DayBytes rolled;
    DayBytes now;
    std::uint64_t at;
    std::optional<DayBytes> expected;
  };
  const std::vector<Case> cases = {
      {"as journalled, played on both arrays", journalled, rolled,
       days({1, 2, 3, 4, 5, 6, 310}, {0, 1, 2, 3, 4, 5, 8}), kWhole,
       days({2, 3, 4, 5, 6, 300, 10}, {1, 2, 3, 4, 5, 6, 2})},
      {"as journalled, asked on and none answered", journalled, rolled,
       days({1, 2, 3, 4, 5, 6, 301}, {0, 1, 2, 3, 4, 5, 6}), kWhole,
       days({2, 3, 4, 5, 6, 300, 1}, {1, 2, 3, 4, 5, 6, 0})},
      {"rolled, then played", journalled, rolled,
       days({2, 3, 4, 5, 6, 300, 9}, {1, 2, 3, 4, 5, 6, 4}), kWhole,
       days({2, 3, 4, 5, 6, 300, 9}, {1, 2, 3, 4, 5, 6, 4})},
      {"rolled with plays made before its write, then played", journalled, rolled,
       days({2, 3, 4, 5, 6, 302, 9}, {1, 2, 3, 4, 5, 7, 4}), kWhole,
       days({2, 3, 4, 5, 6, 302, 9}, {1, 2, 3, 4, 5, 7, 4})},
      {"cut after byte 9 with the front rolled, then played", journalled, rolled,
       WithCurrentDays(joined(rolled, journalled, 9), 305, 7), edge_after(9),
       days({2, 3, 4, 5, 6, 300, 5}, {1, 2, 3, 4, 5, 6, 1})},
      {"cut after byte 20 with the back rolled, then played", journalled, rolled,
       WithCurrentDays(joined(journalled, rolled, 20), 302, 3), edge_after(20),
       days({2, 3, 4, 5, 6, 300, 2}, {1, 2, 3, 4, 5, 6, 3})},
      // The front's 0x2C rolled to 0, the 0x01 after it journalled: 256 before the game's plays.
      {"cut inside the current day, then played", journalled, rolled,
       WithCurrentDays(joined(rolled, journalled, 13), 260, 8), edge_after(13),
       days({2, 3, 4, 5, 6, 300, 4}, {1, 2, 3, 4, 5, 6, 2})},
      // The roll's 0 or the journalled 6 under the answered current day: taken for the cut's.
      {"as journalled but where a sector ends before the answered current day, played on",
       journalled, rolled, WithCurrentDays(journalled, 301, 9), edge_after(26),
       days({2, 3, 4, 5, 6, 300, 1}, {1, 2, 3, 4, 5, 6, 9})},
      {"cut where no sector ends, then played", journalled, rolled,
       WithCurrentDays(joined(rolled, journalled, 9), 305, 7), kWhole, std::nullopt},
      {"a current day that shrank", journalled, rolled,
       days({1, 2, 3, 4, 5, 6, 299}, {0, 1, 2, 3, 4, 5, 9}), kWhole, std::nullopt},
      {"an earlier day that changed", journalled, rolled,
       days({1, 2, 3, 4, 5, 6, 310}, {0, 1, 9, 3, 4, 5, 8}), kWhole, std::nullopt},
      {"the day before the current one grew, not rolled", journalled, rolled,
       days({1, 2, 3, 4, 5, 7, 300}, {0, 1, 2, 3, 4, 5, 6}), kWhole, std::nullopt},
      {"zeros", journalled, rolled, DayBytes{}, kWhole, std::nullopt},
      // Equal days fit both readings: rolled, and played on 6 and 5; or not, and played 2 and 2.
      {"a window of equal days, played on", equal, equal_rolled,
       days({4, 4, 4, 4, 4, 4, 6}, {3, 3, 3, 3, 3, 3, 5}), kWhole,
       days({4, 4, 4, 4, 4, 4, 6}, {3, 3, 3, 3, 3, 3, 5})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toplist::PlayedDays(c.now.data(), c.journalled, c.rolled, c.at), c.expected)
        << c.name;
  }
}

// --- what a rolling run writes ------------------------------------------------------------------

// The write from byte `from` of record `first`'s day arrays up to byte `to` of record `last`'s,
// as the log shows it.
std::string Span(std::uint64_t first, std::size_t from, std::uint64_t last, std::size_t to) {
  const std::uint64_t begin = first * kUser + kDaysAt + from;
  return std::to_string(begin) + "+" + std::to_string(last * kUser + kDaysAt + to - begin);
}

// `count` records that did not play (their windows are zeros), with those in `active` playing:
// asked 0, 0, 0, 0, 0, 0, 3, which rolls to 0, 0, 0, 0, 0, 3, 0 and so changes bytes 10 to 12.
Bytes IdleBut(std::size_t count, const std::vector<std::size_t>& active) {
  std::vector<UserSpec> users(count, UserSpec{"idle", {}, {}});
  for (const std::size_t k : active) users[k].asked = {0, 0, 0, 0, 0, 0, 3};
  return UserFile(users);
}
std::string Played(std::uint64_t first, std::uint64_t last) {
  return Span(first, 10, last, 13);
}

struct WriteCase {
  const char* name;
  Bytes users;
  std::vector<std::string> writes;
};

TEST(Roll, WritesTheChangedBytesNeighboursAndCloseOnesTogetherButNoPageOfZeros) {
  // Records 0 and 17 of an idle file, with every byte of records 1 to 16 zero (a page of them,
  // which may be a hole).
  Bytes holed = IdleBut(18, {0, 17});
  std::fill(holed.begin() + kUser, holed.begin() + 17 * kUser, std::uint8_t{0});
  // Record 371's day arrays start 4 bytes before a page boundary (at 180,224); from there on the
  // file is zeros, as a hole reads. It played on its two oldest days only, so its roll changes
  // none of the bytes past the boundary, and no write may reach into that page.
  std::vector<UserSpec> specs(390, UserSpec{"idle", {}, {}});
  specs[371].asked = {5, 7, 0, 0, 0, 0, 0};
  Bytes straddling = UserFile(specs);
  ASSERT_EQ(371 * kUser + kDaysAt + 4, std::size_t{180224});
  std::fill(straddling.begin() + 180224, straddling.end(), std::uint8_t{0});
  std::vector<std::size_t> tenths;
  for (std::size_t k = 0; k <= 300; k += 10) tenths.push_back(k);
  const Bytes every_tenth = IdleBut(301, tenths);
  const std::vector<WriteCase> cases = {
      // First the bytes of the last record that its roll changes, written back as they are (a
      // file-size limit shows before anything moves); then the changes, here all close together
      // with the game's bytes between them: one write from the first byte that changes in
      // record 1 (its current asked day, byte 12) to the last in record 10 (byte 12 as well).
      {"close together", Users(), {Span(10, 0, 10, 13), Span(1, 12, 10, 13)}},
      {"neighbours", IdleBut(9, {3, 4, 5}), {Played(5, 5), Played(3, 5)}},
      {"far apart", IdleBut(101, {0, 100}), {Played(100, 100), Played(0, 0), Played(100, 100)}},
      // Record 599's day arrays start 16 bytes before a page boundary, so the bytes between its
      // change and the boundary are days that stay zero; the page holds its other bytes, and so
      // is no hole.
      {"neighbours, a page boundary among days that stay zero",
       IdleBut(601, {599, 600}),
       {Played(600, 600), Played(599, 600)}},
      {"a page of zeros between", holed, {Played(17, 17), Played(0, 0), Played(17, 17)}},
      // Every tenth record played, over more than one piece that is read right before its
      // writes (64 KiB of records: 0 to 130, 140 to 270, 280 to 300). Each piece's first write
      // begins where the one before ended, with the bytes between as the piece's read gave them,
      // so that the disk sees one run of writes.
      {"close changes on both sides of a piece's edge",
       every_tenth,
       {Played(300, 300), Played(0, 130), Span(130, 13, 270, 13), Span(270, 13, 300, 13)}},
      {"day arrays reaching into a page of zeros",
       straddling,
       {Span(371, 0, 371, 3), Span(371, 0, 371, 3)}},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem memory;
    SetUpGame(memory, c.users);
    const Outcome run = RunIn(memory, {});
    ASSERT_EQ(run.status, 0) << run.console;
    ExpectSound(run, {});
    EXPECT_EQ(run.after.at("Quizet.usr"), RolledUserFile(c.users));
    EXPECT_EQ(run.after.count(kJournal), 0u);
    EXPECT_EQ(UserFileWrites(run.log), c.writes);
  }
}

// The game plays on record 6 after the scan journalled it and before the roll reads it to write:
// the roll rolls the record as it reads it, so the plays go with the day that ends (its day 6)
// and none is lost. Where that run then fails before the roll is recorded, the finish reads the
// record as rolled, its day 6 beyond the journal's day 7, and leaves it as it is.
TEST(Roll, RollsACountTheGameAddsBetweenTheScanAndTheWriteWithTheDayThatEnds) {
  const Bytes users = Users();
  const std::vector<Plays> plays = {{6, 5, 2}};
  const Bytes rolled_with_plays = RolledUserFile(WithPlays(users, plays));
  for (const bool fails_before_the_record : {false, true}) {
    SCOPED_TRACE(fails_before_the_record ? "the run fails before the record" : "a complete run");
    MemoryFileSystem memory;
    SetUpGame(memory, users);
    FaultyFileSystem files(memory);
    bool played = false;
    files.before_call = [&](const std::string& call) {
      if (!played && call == std::string("sync ") + kJournal) {
        played = true;
        std::unique_ptr<platform::File> file;
        EXPECT_TRUE(memory.OpenExisting("Quizet.usr", file).ok());
        const Bytes now = WithPlays(users, plays);
        const std::size_t at = 6 * kUser + kDaysAt;
        std::size_t written = 0;
        EXPECT_TRUE(file->WriteAt(at, now.data() + at, toplist::kDayBytes, written).ok());
        file->Close();
      }
      if (fails_before_the_record && call == "identify Quizet.usr") {
        return platform::Status(platform::ErrorKind::kDeviceError);
      }
      return platform::Status();
    };
    FaultyProcess process(files, memory);
    RecordingConsole console;
    FakeBreakWatch breaks;
    FakeClock clock;
    const int status = app::RunAndReport({files, process, console, breaks, clock}, {});
    ASSERT_TRUE(played);
    EXPECT_EQ(status, fails_before_the_record ? 162 : 0) << console.text;
    EXPECT_EQ(memory.Snapshot().at("Quizet.usr"), rolled_with_plays);
    if (!fails_before_the_record) continue;
    const Outcome again = RunIn(memory, {"AGAIN"});
    EXPECT_EQ(again.status, 0) << again.console;
    EXPECT_EQ(again.console, BannerLines(30) + kFinished + kListLines);
    EXPECT_EQ(again.after.at("Quizet.usr"), rolled_with_plays);
  }
}

TEST(Roll, NothingIsWrittenOrJournalledWhenEveryWindowIsZeros) {
  MemoryFileSystem memory;
  const Bytes users = UserFile(std::vector<UserSpec>(5, UserSpec{"idle", {}, {}}));
  SetUpGame(memory, users);
  const Outcome run = RunIn(memory, {});
  ASSERT_EQ(run.status, 0) << run.console;
  EXPECT_TRUE(UserFileWrites(run.log).empty());
  EXPECT_EQ(run.after.at("Quizet.usr"), users);
  EXPECT_EQ(run.after.count(kJournal), 0u);
  ExpectSound(run, {});
}

TEST(Roll, AnAgainRunWritesNoJournal) {
  MemoryFileSystem memory;
  SetUpGame(memory, Users());
  const Outcome run = RunIn(memory, {"AGAIN"});
  ASSERT_EQ(run.status, 0);
  for (const std::string& call : run.log) EXPECT_EQ(call.find(kJournal), std::string::npos) << call;
}

// The run opens the user file once, for the scan, and the list and the roll use that open file:
// an operator who moves it aside and puts another in its place meanwhile (whenever that happens
// after the scan's open) has the scanned file listed and rolled, but the roll is not recorded:
// the run's look at the name after its roll finds the other file, and it stops with 002 at
// 0019:0002 and its own words, the other file untouched and the journal kept. The same command
// again finishes the roll on the file in place: this other file is nothing the game saved (no
// record of it is as journalled, rolled, or either with plays), so every record of it is left as
// found and counted, and the day's roll is recorded.
TEST(Roll, StopsWithoutRecordingTheRollWhenAnotherFileTakesTheUserFilesNameMeanwhile) {
  const Bytes users = Users();
  std::vector<UserSpec> others(12, UserSpec{"other", {1, 1, 1, 1, 1, 1, 1}, {9, 9, 9, 9, 9, 9, 9}});
  const Bytes other = UserFile(others);
  const std::string kStopped = "Runtime error 002 at 0019:0002.\n";
  for (const char* moment :
       {"create RANKWELL.TMP", "rename RANKWELL.TMP WEEKLY.DAT", "sync RANKWELL.JNL"}) {
    SCOPED_TRACE(moment);
    MemoryFileSystem memory;
    SetUpGame(memory, users);
    FaultyFileSystem files(memory);
    FaultyProcess process(files, memory);
    bool moved = false;
    files.before_call = [&](const std::string& call) {
      if (!moved && call.rfind(moment, 0) == 0) {
        moved = true;
        EXPECT_TRUE(memory.Rename("Quizet.usr", "Quizet.old").ok());
        memory.AddFile("Quizet.usr", other);
      }
      return platform::Status();
    };
    RecordingConsole console;
    FakeBreakWatch breaks;
    FakeClock clock;
    const int status = app::RunAndReport({files, process, console, breaks, clock}, {});
    ASSERT_TRUE(moved);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(console.text, BannerLines(30) + kListLines + kStopped);
    EXPECT_EQ(console.error_text,
              "rankwell: another file took the place of Quizet.usr while the run rolled it (the "
              "game saves its file whole, by a rename); the roll was not recorded, and its "
              "journal RANKWELL.JNL was kept to finish it on the file now in place. Let the game "
              "finish saving, then run the same command again.\n" +
                  LogLine("stopped with Runtime error 002 at 0019:0002"));
    const DirectorySnapshot after = memory.Snapshot();
    EXPECT_EQ(after.at("Quizet.old"), RolledUserFile(users));
    EXPECT_EQ(after.at("Quizet.usr"), other);
    EXPECT_EQ(after.at("WEEKLY.DAT"),
              WeeklyEntryOf(UserSpec{"user1", {9, 9, 9, 9, 9, 9, 9}, {6, 6, 6, 6, 6, 6, 6}}));
    EXPECT_EQ(after.count(kJournal), 1u);
    EXPECT_EQ(after.count("RANKWELL.DAY"), 0u);
    EXPECT_EQ(std::count(files.log().begin(), files.log().end(), "open Quizet.usr"), 1);

    const Outcome again = RunIn(memory, {});
    EXPECT_EQ(again.status, 0) << again.console;
    EXPECT_EQ(again.console,
              BannerLines(30) + "Finishing the last roll-over...Done! 7 records left as found\n" +
                  "Today's roll-over, begun at 00:05:00, is now complete; nothing more was "
                  "changed.\n");
    EXPECT_EQ(again.after.at("Quizet.usr"), other);
    EXPECT_EQ(again.after.count(kJournal), 0u);
    ExpectSound(again, {});
  }
}

// The journal a roll leaves when its first write of a changed record fails is the documented
// layout, byte for byte, as the tests' own encoder writes it.
TEST(Roll, CommitsTheJournalInItsLayoutBeforeTheFirstChange) {
  const Bytes users = Users();
  std::uint64_t first_change = 0;
  {
    MemoryFileSystem memory;
    SetUpGame(memory, users);
    const Outcome clean = RunIn(memory, {});
    bool journal_flushed = false;
    for (std::uint64_t k = 0; k < clean.log.size() && first_change == 0; ++k) {
      if (clean.log[k] == std::string("sync ") + kJournal) journal_flushed = true;
      if (journal_flushed && clean.log[k].rfind("write Quizet.usr", 0) == 0) first_change = k + 1;
    }
    ASSERT_NE(first_change, 0u) << Joined(clean.log);
  }
  MemoryFileSystem memory;
  SetUpGame(memory, users);
  const Outcome run =
      RunIn(memory, {}, Fault{first_change, platform::ErrorKind::kDeviceError, FaultKind::kFail});
  ASSERT_EQ(run.status, 162) << run.console;
  EXPECT_EQ(run.after.at("Quizet.usr"), users);  // nothing rolled yet
  ASSERT_EQ(run.after.count(kJournal), 1u);
  const Bytes& journal = run.after.at(kJournal);
  ASSERT_GE(journal.size(), 40u);
  // The first roll recorded, begun at the moment the run started.
  EXPECT_EQ(journal, ReferenceJournal(12, JournalEntriesOf(users, kActive), 1, kTestNow));
  ExpectSound(run, {});
}

// Entries added in batches, as a scan on threads hands them over, go out as one by one: the same
// bytes in the same writes, piece after piece, whatever the batches' sizes.
TEST(JournalBatch, WritesWhatEntriesAddedOneByOneWrite) {
  const std::uint64_t records = 20000;
  std::vector<ReferenceJournalEntry> entries;
  for (std::uint64_t k = 1; k < records; k += 2) {
    ReferenceJournalEntry entry;
    entry.record = k;
    entry.days.resize(toplist::kDayBytes);
    for (std::size_t d = 0; d < entry.days.size(); ++d) {
      entry.days[d] = static_cast<std::uint8_t>(k + d + 1);
    }
    entries.push_back(entry);
  }
  const toplist::JournalHeader header{records, {1, kTestNow, {}, {}}};
  const auto journal = [&](const std::vector<std::size_t>& batch_sizes) {
    MemoryFileSystem memory;
    FaultyFileSystem files(memory);
    {
      toplist::JournalWriter writer(files, header);
      std::size_t next = 0;
      for (std::size_t b = 0; next < entries.size(); ++b) {
        const std::size_t size = batch_sizes.empty() ? 0 : batch_sizes[b % batch_sizes.size()];
        if (size == 0) {
          writer.Add(entries[next].record, entries[next].days.data());
          ++next;
          continue;
        }
        toplist::JournalBatch batch;
        for (const std::size_t end = std::min(entries.size(), next + size); next < end; ++next) {
          batch.Add(entries[next].record, entries[next].days.data());
        }
        writer.Add(batch);
      }
      EXPECT_EQ(writer.entries(), entries.size());
      EXPECT_EQ(writer.last().value_or(toplist::JournalEntry{}).record, entries.back().record);
      writer.KeepOnFailure();
      toplist::JournalReader reader = writer.Commit();
      reader.Close();
    }
    return std::make_pair(memory.Snapshot().at(kJournal), files.log());
  };
  const auto one_by_one = journal({});
  EXPECT_EQ(one_by_one.first, ReferenceJournal(records, entries, 1, kTestNow));
  for (const std::vector<std::size_t>& sizes :
       {std::vector<std::size_t>{1}, {1080}, {4095, 1, 4096}, {9000}, {0, 3, 7000}}) {
    EXPECT_EQ(journal(sizes), one_by_one) << "batches of " << sizes.front() << "...";
  }
}

// --- the next run and the journal it finds ------------------------------------------------------

struct Unfinished {
  const char* name;
  std::vector<std::string> arguments;
  // The user file as the interrupted roll left it, from the file it began with.
  std::function<Bytes(const Bytes&)> left;
  std::string recovery_line;
  // The user file once the roll is finished, before this run's own roll.
  std::function<Bytes(const Bytes&)> finished;
};

void PrintTo(const Unfinished& c, std::ostream* out) {
  *out << c.name;
}

Bytes AllRolled(const Bytes& users) {
  return RolledUserFile(users);
}

// Record 6 as something other than the game's plays changed it after it was rolled (an earlier
// day of its answers), and record 10 before (its oldest asked day).
Bytes GamePlayedSince(const Bytes& users) {
  Bytes left = RolledOnly(users, {1, 2, 5, 6, 7, 9});
  left[6 * kUser + kDaysAt + 16] = 3;
  left[10 * kUser + kDaysAt] = 0x77;
  return left;
}

// The game played after the cut roll: on records 1 and 2, rolled; on 6 and 10, not reached; on
// 0, idle and never journalled; and on 9, not reached, whose window of equal days (30 every day)
// is as much the roll of itself, then played on.
const std::vector<Plays> kPlaysSince = {{0, 4, 1}, {1, 2, 1}, {2, 0, 3},
                                        {6, 5, 0}, {9, 1, 1}, {10, 7, 2}};
Bytes PlayedAfterTheCut(const Bytes& users) {
  return WithPlays(RolledOnly(users, {1, 2, 5}), kPlaysSince);
}
// Every record rolled once, with the plays in its new current day; record 9 taken for rolled.
Bytes RolledWithThePlays(const Bytes& users) {
  Bytes finished = WithPlays(RolledUserFile(users), kPlaysSince);
  const auto record_9 = static_cast<std::ptrdiff_t>(9 * kUser);
  const Bytes played_9 = WithPlays(users, kPlaysSince);
  std::copy_n(played_9.begin() + record_9, kUser, finished.begin() + record_9);
  return finished;
}

class UnfinishedRoll : public ::testing::TestWithParam<Unfinished> {};

TEST_P(UnfinishedRoll, IsFinishedOnceBeforeTheUserFileIsRead) {
  const Unfinished& c = GetParam();
  const Bytes users = Users();
  MemoryFileSystem memory;
  SetUpGame(memory, c.left(users));
  // An unfinished roll of yesterday.
  memory.AddFile(kJournal, ReferenceJournal(12, JournalEntriesOf(users, kActive)));
  const Outcome run = RunIn(memory, c.arguments);
  ASSERT_EQ(run.status, 0) << run.console;
  EXPECT_EQ(run.console, BannerLines(30) + c.recovery_line + kListLines);
  const Bytes finished = c.finished(users);
  const bool rolls = c.arguments.empty();
  EXPECT_EQ(run.after.at("Quizet.usr"), rolls ? RolledUserFile(finished) : finished);
  EXPECT_EQ(run.after.count(kJournal), 0u);
  ExpectSound(run, c.arguments);
}

INSTANTIATE_TEST_SUITE_P(
    States, UnfinishedRoll,
    ::testing::Values(
        Unfinished{"NothingRolledYetAgain",
                   {"AGAIN"},
                   [](const Bytes& u) { return u; },
                   kFinished,
                   AllRolled},
        Unfinished{
            "NothingRolledYetRolling", {}, [](const Bytes& u) { return u; }, kFinished, AllRolled},
        Unfinished{"HalfRolled",
                   {"again"},
                   [](const Bytes& u) {
                     return RolledOnly(u, {1, 2, 5});
                   },
                   kFinished,
                   AllRolled},
        Unfinished{"AllRolledBeforeTheJournalWentAway", {"AGAIN"}, AllRolled, kFinished, AllRolled},
        // Cut inside day 5's count, where no sector ends (a short write). A cut that left only
        // the current days unrolled would look the same as the roll with the game's plays since,
        // and is taken for that.
        Unfinished{"ARecordCutShortByAWrite",
                   {"AGAIN"},
                   [](const Bytes& u) {
                     Bytes left = RolledOnly(u, {1, 2, 5, 6});
                     const Bytes rolled = RolledUserRecord(u.data() + 7 * kUser);
                     std::copy_n(rolled.begin(), kDaysAt + 9,
                                 left.begin() + static_cast<std::ptrdiff_t>(7 * kUser));
                     return left;
                   },
                   kFinished,
                   AllRolled},
        Unfinished{"TheGamesPlaysSinceAreKept",
                   {"AGAIN"},
                   PlayedAfterTheCut,
                   kFinished,
                   RolledWithThePlays},
        Unfinished{"RecordsTheGameChangedSinceAreLeftAndCounted",
                   {"AGAIN"},
                   GamePlayedSince,
                   "Finishing the last roll-over...Done! 2 records left as found\n",
                   [](const Bytes& u) {
                     Bytes finished = GamePlayedSince(u);
                     const Bytes rolled = RolledUserRecord(u.data() + 7 * kUser);
                     std::copy(rolled.begin(), rolled.end(),
                               finished.begin() + static_cast<std::ptrdiff_t>(7 * kUser));
                     return finished;
                   }}),
    [](const ::testing::TestParamInfo<Unfinished>& param_info) {
      return std::string(param_info.param.name);
    });

// The journal of an unfinished roll of yesterday.
Bytes JournalFor(const Bytes& users, std::uint64_t record_count) {
  return ReferenceJournal(record_count, JournalEntriesOf(users, kActive));
}

// The last whole progress mark in a journal bounds what the next run judges: the records below it
// are rolled and on disk, and however the game has changed them since (here back to exactly
// their journalled days), they are not rolled again. A mark that is not whole (torn, of another
// journal, of another file, past the file) counts as none, and the other slot's mark holds.
TEST(ProgressMark, RecordsBelowTheLastWholeMarkAreNotLookedAt) {
  const Bytes users = Users();
  const Bytes others = RolledUserFile(users);  // another journal: other days, other checksum
  using platform::FileIdentity;
  struct Case {
    const char* name;
    // The journal, another journal's and the identity of the user file in place.
    std::function<Bytes(const Bytes& journal, const Bytes& other_journal, const FileIdentity&)>
        marked;
    std::uint64_t rolled_below;
  };
  auto mark = [](std::size_t slot, std::uint64_t below) {
    return [slot, below](const Bytes& journal, const Bytes&, const FileIdentity& in_place) {
      return WithProgressMark(journal, slot, below, in_place);
    };
  };
  // A mark made on a file of another identity: the one the game's copy replaced.
  auto mark_of_another = [](std::uint64_t device_step, std::uint64_t inode_step) {
    return [=](const Bytes& journal, const Bytes&, const FileIdentity& in_place) {
      const FileIdentity other{in_place.device + device_step, in_place.inode + inode_step};
      return WithProgressMark(journal, 0, 6, other);
    };
  };
  const std::size_t slots = 40 + 7 * 36 + 12;
  const std::vector<Case> cases = {
      {"no mark", [](const Bytes& j, const Bytes&, const FileIdentity&) { return j; }, 0},
      {"a mark in the first slot", mark(0, 6), 6},
      {"a mark in the second slot", mark(1, 6), 6},
      {"the higher of two",
       [](const Bytes& j, const Bytes&, const FileIdentity& in_place) {
         return WithProgressMark(WithProgressMark(j, 0, 3, in_place), 1, 9, in_place);
       },
       9},
      {"the other slot's when the higher is torn",
       [slots](const Bytes& j, const Bytes&, const FileIdentity& in_place) {
         Bytes marked = WithProgressMark(WithProgressMark(j, 0, 9, in_place), 1, 3, in_place);
         marked[slots + 5] ^= 0x01;
         return marked;
       },
       3},
      {"none for a mark of another journal",
       [slots](const Bytes& j, const Bytes& other, const FileIdentity& in_place) {
         const Bytes foreign = WithProgressMark(other, 0, 6, in_place);
         Bytes marked = j;
         std::copy_n(foreign.begin() + slots, 16, marked.begin() + slots);
         return marked;
       },
       0},
      {"none for a mark of another file number", mark_of_another(0, 1), 0},
      {"none for a mark of the same file number on another device", mark_of_another(1, 0), 0},
      {"the other slot's when the higher is of another file",
       [](const Bytes& j, const Bytes&, const FileIdentity& in_place) {
         const FileIdentity other{in_place.device, in_place.inode + 1};
         return WithProgressMark(WithProgressMark(j, 0, 9, other), 1, 3, in_place);
       },
       3},
      {"none for a mark past the file", mark(0, 13), 0},
      {"every record", mark(1, 12), 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem memory;
    SetUpGame(memory, users);
    const Bytes journal = JournalFor(users, 12);
    memory.AddFile(kJournal,
                   c.marked(journal, JournalFor(others, 12), *memory.FileIdentityOf("Quizet.usr")));
    const Outcome run = RunIn(memory, {"AGAIN"});
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_EQ(run.console, BannerLines(30) + kFinished + kListLines);
    std::vector<std::uint64_t> rolled;
    for (const std::uint64_t k : kActive)
      if (k >= c.rolled_below) rolled.push_back(k);
    EXPECT_EQ(run.after.at("Quizet.usr"), RolledOnly(users, rolled));
    EXPECT_EQ(run.after.count(kJournal), 0u);
    // Until the journal goes, the user file is read only from the first record above the mark.
    for (const std::string& call : run.log) {
      if (call.rfind(std::string("remove ") + kJournal, 0) == 0) break;
      if (call.rfind("read Quizet.usr ", 0) == 0) {
        EXPECT_GE(std::stoull(call.substr(16)), c.rolled_below * kUser) << call;
      }
    }
  }
}

// A roll of a file longer than a stretch puts a progress mark in the journal once the first
// stretch is on disk. When the run stops there and the game plays on before the next run, what the
// roll had rolled may look exactly as journalled (ten asked and eight answered every day, and the
// same today) or like a write cut short (asked 1 to 7 and nothing answered, then 7 asked today):
// the next run must leave those records as the game left them, and roll only the rest.
// A mark says what is on disk of the file it was written for. The game's copy saved in its place
// during the finish holds records below the mark as they were before the roll, with the plays of
// the morning: the run stops with the marks forgotten, and the same command again finishes the
// roll on the copy from its first record, keeping the plays.
TEST(ProgressMark, IsForgottenWhenTheGameSavesItsFileInThePlaceOfTheOneRolled) {
  const Bytes users = Users();
  const std::vector<Plays> plays = {{2, 1, 1}, {5, 3, 2}, {6, 4, 0}, {10, 2, 2}};
  const Bytes copy = WithPlays(users, plays);
  // The mark is of the user file in place in each directory.
  const auto set_up = [&users](MemoryFileSystem& game) {
    SetUpGame(game, RolledOnly(users, {1, 2, 5}));
    const Bytes journal =
        WithProgressMark(JournalFor(users, 12), 1, 6, *game.FileIdentityOf("Quizet.usr"));
    game.AddFile(kJournal, journal);
    return journal;
  };
  MemoryFileSystem memory;
  const Bytes journal = set_up(memory);
  std::uint64_t first_write = 0;
  {
    MemoryFileSystem trial;
    set_up(trial);
    const Outcome run = RunIn(trial, {"AGAIN"});
    const auto write = std::find_if(run.log.begin(), run.log.end(), [](const std::string& call) {
      return call.rfind("write Quizet.usr", 0) == 0;
    });
    ASSERT_NE(write, run.log.end());
    first_write = static_cast<std::uint64_t>(write - run.log.begin()) + 1;
  }
  FaultyFileSystem files(memory);
  files.save_by_rename = {&memory, first_write, "Quizet.usr", copy};
  FaultyProcess process(files, memory);
  RecordingConsole console;
  FakeBreakWatch breaks;
  FakeClock clock;
  const int status = app::RunAndReport({files, process, console, breaks, clock}, {"AGAIN"});
  EXPECT_EQ(status, 2) << console.text;
  EXPECT_EQ(console.text,
            BannerLines(30) + "Finishing the last roll-over..Runtime error 002 at 0019:0002.\n");
  const DirectorySnapshot after = memory.Snapshot();
  EXPECT_EQ(after.at("Quizet.usr"), copy);
  Bytes forgotten = journal;
  std::fill(forgotten.end() - 32, forgotten.end(), std::uint8_t{0});
  EXPECT_EQ(after.at(kJournal), forgotten);
  EXPECT_EQ(after.count("RANKWELL.DAY"), 0u);

  const Outcome again = RunIn(memory, {"AGAIN"});
  EXPECT_EQ(again.status, 0) << again.console;
  EXPECT_EQ(again.console, BannerLines(30) + kFinished + kListLines);
  EXPECT_EQ(again.after.at("Quizet.usr"), WithPlays(RolledUserFile(users), plays));
  ExpectSound(again, {"AGAIN"});
}

TEST(ProgressMark, TheNextRunLeavesWhatTheGamePlayedOnSinceTheMarkAlone) {
  const std::uint64_t count = toplist::kRollStretchBytes / kUser + 3000;
  std::vector<UserSpec> specs;
  specs.reserve(count);
  for (std::uint64_t k = 0; k < count; ++k) {
    if (k % 2 == 0) {
      specs.push_back(Player("even" + std::to_string(k), 8));
    } else {
      specs.push_back({"odd" + std::to_string(k), {1, 2, 3, 4, 5, 6, 7}, {}});
    }
  }
  const Bytes users = UserFile(specs);
  specs.clear();
  specs.shrink_to_fit();
  const auto read_users = [](MemoryFileSystem& memory) {
    std::unique_ptr<platform::File> file;
    EXPECT_TRUE(memory.OpenExisting("Quizet.usr", file).ok());
    Bytes bytes(count * kUser);
    std::size_t got = 0;
    EXPECT_TRUE(file->ReadAt(0, bytes.data(), bytes.size(), got).ok());
    EXPECT_EQ(got, bytes.size());
    return bytes;
  };
  const auto is_rolled = [&users](const Bytes& now, std::uint64_t k) {
    return RolledUserRecord(users.data() + k * kUser) ==
           Bytes(now.begin() + static_cast<std::ptrdiff_t>(k * kUser),
                 now.begin() + static_cast<std::ptrdiff_t>((k + 1) * kUser));
  };

  // The operation to fail: the first write of the user file after the mark has been flushed.
  std::uint64_t after_mark = 0;
  {
    MemoryFileSystem memory;
    SetUpGame(memory, users);
    FaultyFileSystem files(memory);
    FaultyProcess process(files, memory);
    RecordingConsole console;
    FakeBreakWatch breaks;
    FakeClock clock;
    ASSERT_EQ(app::RunAndReport({files, process, console, breaks, clock}, {}), 0) << console.text;
    const std::vector<std::string>& log = files.log();
    const auto mark = std::find_if(log.begin(), log.end(), [](const std::string& call) {
      return call.rfind(std::string("write ") + kJournal, 0) == 0 &&
             call.compare(call.size() - 3, 3, "+16") == 0;
    });
    ASSERT_NE(mark, log.end()) << "no progress mark written";
    const auto flushed = std::find(mark, log.end(), std::string("sync ") + kJournal);
    const auto write = std::find_if(flushed, log.end(), [](const std::string& call) {
      return call.rfind("write Quizet.usr ", 0) == 0;
    });
    ASSERT_NE(write, log.end());
    after_mark = static_cast<std::uint64_t>(write - log.begin()) + 1;
  }

  MemoryFileSystem memory;
  SetUpGame(memory, users);
  std::uint64_t rolled_below = 0;
  {
    FaultyFileSystem files(memory, {after_mark, platform::ErrorKind::kDeviceError});
    FaultyProcess process(files, memory);
    RecordingConsole console;
    FakeBreakWatch breaks;
    FakeClock clock;
    ASSERT_EQ(app::RunAndReport({files, process, console, breaks, clock}, {}), 162) << console.text;
    const Bytes left = read_users(memory);
    const ReferenceRecoveryResult journal = ReferenceRecovery(memory.Snapshot().at(kJournal), left,
                                                              memory.FileIdentityOf("Quizet.usr"));
    ASSERT_EQ(journal.outcome, ReferenceRecoveryResult::kFinished);
    rolled_below = journal.rolled_below;
    ASSERT_GT(rolled_below, 0u);
    ASSERT_LT(rolled_below, count);
    for (std::uint64_t k = 0; k < count; ++k) {
      ASSERT_EQ(is_rolled(left, k), k < rolled_below) << "record " << k;
    }
  }
  // The game plays today on every record that the roll had rolled, as it writes: in place.
  {
    std::unique_ptr<platform::File> file;
    ASSERT_TRUE(memory.OpenExisting("Quizet.usr", file).ok());
    for (std::uint64_t k = 0; k < rolled_below; ++k) {
      const std::uint8_t even_today[] = {10, 0};
      const std::uint8_t odd_today[] = {7, 0};
      const std::uint8_t eight[] = {8, 0};
      std::size_t moved = 0;
      const std::uint64_t today = k * kUser + kDaysAt + 12;
      ASSERT_TRUE(file->WriteAt(today, k % 2 == 0 ? even_today : odd_today, 2, moved).ok());
      if (k % 2 == 0) {
        ASSERT_TRUE(file->WriteAt(today + 14, eight, 2, moved).ok());
      }
    }
  }
  const Bytes played = read_users(memory);

  RecordingConsole console;
  FakeBreakWatch breaks;
  FakeClock clock;
  MemoryProcess process(memory);
  ASSERT_EQ(app::RunAndReport({memory, process, console, breaks, clock}, {"AGAIN"}), 0)
      << console.text;
  EXPECT_NE(console.text.find(kFinished), std::string::npos) << console.text;
  const Bytes after = read_users(memory);
  EXPECT_TRUE(std::equal(after.begin(),
                         after.begin() + static_cast<std::ptrdiff_t>(rolled_below * kUser),
                         played.begin()))
      << "records that the game played on after the mark were rolled again";
  for (std::uint64_t k = rolled_below; k < count; ++k) {
    ASSERT_TRUE(is_rolled(after, k)) << "record " << k;
  }
  EXPECT_EQ(memory.Snapshot().count(kJournal), 0u);
}

// A power cut at each operation around the first progress mark (the stretch's flush, the mark's
// write and flush, the next writes) leaves a disk on which the same command, run again the same
// day, finishes the roll: every record rolled exactly once, whether the mark reached the disk,
// was torn or was lost, and whichever sectors of the unflushed writes were kept.
TEST(ProgressMark, APowerCutAroundTheMarkLeavesARollThatTheSameCommandFinishesOnce) {
  const std::uint64_t count = toplist::kRollStretchBytes / kUser + 3000;
  std::vector<UserSpec> specs;
  specs.reserve(count);
  for (std::uint64_t k = 0; k < count; ++k) {
    const auto day = static_cast<std::uint16_t>(k % 5 + 1);
    specs.push_back({"user" + std::to_string(k),
                     {day, day, day, day, day, day, static_cast<std::uint16_t>(k % 7)},
                     {0, 1, 0, 1, 0, 0, static_cast<std::uint16_t>(k % 3)}});
  }
  const Bytes users = UserFile(specs);
  specs.clear();
  specs.shrink_to_fit();
  const Bytes rolled = RolledUserFile(users);
  const auto fresh_disk = [&users]() {
    auto disk = std::make_unique<MemoryFileSystem>();
    SetUpGame(*disk, users);
    return disk;
  };
  const auto run = [](MemoryFileSystem& disk, PowerCut cut) {
    FaultyFileSystem files(disk);
    FaultyProcess process(files, disk);
    files.CutPower(disk, cut);
    RecordingConsole console;
    FakeBreakWatch breaks;
    FakeClock clock;
    const int status = app::RunAndReport({files, process, console, breaks, clock}, {});
    return std::make_pair(status, files.power_cut() ? files.disk_after_power_cut() : nullptr);
  };

  std::vector<std::string> log;
  {
    auto disk = fresh_disk();
    FaultyFileSystem files(*disk);
    FaultyProcess process(files, *disk);
    RecordingConsole console;
    FakeBreakWatch breaks;
    FakeClock clock;
    ASSERT_EQ(app::RunAndReport({files, process, console, breaks, clock}, {}), 0);
    log = files.log();
  }
  const auto mark = std::find_if(log.begin(), log.end(), [](const std::string& call) {
    return call.rfind(std::string("write ") + kJournal, 0) == 0 &&
           call.compare(call.size() - 3, 3, "+16") == 0;
  });
  ASSERT_NE(mark, log.end()) << "no progress mark written";
  const auto at_mark = static_cast<std::uint64_t>(mark - log.begin()) + 1;  // 1-based
  ASSERT_EQ(log[at_mark - 2], "sync Quizet.usr");
  ASSERT_EQ(log[at_mark], std::string("sync ") + kJournal);
  for (std::uint64_t at = at_mark - 2; at <= at_mark + 3; ++at) {
    for (std::uint64_t seed = 1; seed <= 2; ++seed) {
      SCOPED_TRACE("power cut before " + log[at - 1] + ", seed " + std::to_string(seed));
      auto disk = fresh_disk();
      auto [status, after] = run(*disk, {at, seed});
      ASSERT_TRUE(after) << "the power cut never came";
      disk.reset();
      const auto [again, no_cut] = run(*after, {});
      EXPECT_EQ(again, 0);
      const DirectorySnapshot files = after->Snapshot();
      EXPECT_TRUE(files.at("Quizet.usr") == rolled) << "not every record rolled exactly once";
      EXPECT_EQ(files.count(kJournal), 0u);
      EXPECT_EQ(files.count("RANKWELL.TMP"), 0u);
    }
  }
}

struct Damage {
  const char* name;
  std::function<Bytes(Bytes)> apply;
};

TEST(DamagedJournal, IsRemovedWithoutAWordAndTheRunGoesOnAsUsual) {
  const Bytes users = Users();
  auto flip = [](std::size_t at) {
    return [at](Bytes journal) {
      journal.at(at) ^= 0x10;
      return journal;
    };
  };
  auto cut = [](std::size_t length) {
    return [length](Bytes journal) {
      journal.resize(std::min(length, journal.size()));
      return journal;
    };
  };
  const std::size_t trailer_end = 40 + 7 * 36 + 12;
  const std::size_t end = trailer_end + 2 * 16;  // two slots for progress marks
  const std::vector<Damage> damages = {
      {"empty", cut(0)},
      {"header only", cut(40)},
      {"cut inside an entry", cut(40 + 36 * 3 + 17)},
      {"cut before the checksum", cut(trailer_end - 4)},
      {"cut before the progress marks", cut(trailer_end)},
      {"one byte short", cut(end - 1)},
      {"one byte more",
       [](Bytes j) {
         j.push_back(0);
         return j;
       }},
      {"magic", flip(0)},
      {"version", flip(8)},
      {"entry size", flip(12)},
      {"record count", flip(16)},
      {"a record number", flip(40 + 36)},
      {"a day", flip(40 + 36 * 2 + 20)},
      {"the entry count", flip(trailer_end - 12)},
      {"the checksum", flip(trailer_end - 1)},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    MemoryFileSystem memory;
    SetUpGame(memory, users);
    memory.AddFile(kJournal, damage.apply(JournalFor(users, 12)));
    const Outcome run = RunIn(memory, {});
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_EQ(run.console, BannerLines(30) + kListLines);
    EXPECT_EQ(run.after.at("Quizet.usr"), RolledUserFile(users));
    EXPECT_EQ(run.after.count(kJournal), 0u);
  }
}

// Journals whose checksum is right but which no roll writes.
TEST(DamagedJournal, EntriesNoRollWritesAreDamageToo) {
  const Bytes users = Users();
  struct Case {
    const char* name;
    std::uint64_t record_count;
    std::vector<ReferenceJournalEntry> entries;
  };
  std::vector<ReferenceJournalEntry> falling = JournalEntriesOf(users, {5, 2});
  std::vector<ReferenceJournalEntry> twice = JournalEntriesOf(users, {2, 2});
  std::vector<ReferenceJournalEntry> zeros = JournalEntriesOf(users, {0});
  const std::vector<Case> cases = {
      {"records falling", 12, falling},
      {"a record twice", 12, twice},
      {"a window of zeros", 12, zeros},
      {"a record past the count", 10, JournalEntriesOf(users, {1, 10})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem memory;
    SetUpGame(memory, users);
    memory.AddFile(kJournal, ReferenceJournal(c.record_count, c.entries));
    const Outcome run = RunIn(memory, {"AGAIN"});
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_EQ(run.console, BannerLines(30) + kListLines);
    EXPECT_EQ(run.after.at("Quizet.usr"), users);
    EXPECT_EQ(run.after.count(kJournal), 0u);
  }
}

// A journal is known by its record count and its content, not by the file's device and inode,
// which a remount or a copy of the directory changes. Met by another file of as many records (an
// older copy restored in place), it still rolls no record twice: the records that match neither
// their journalled days nor their roll are left as found, and counted.
TEST(UnfinishedRollMetByAnotherFile, RollsWhatMatchesAndLeavesTheRestAsFound) {
  const Bytes users = Users();
  Bytes other = users;
  for (const std::uint64_t k : {std::uint64_t{1}, std::uint64_t{7}}) {
    std::fill_n(other.begin() + static_cast<std::ptrdiff_t>(k * kUser + kDaysAt), 28, 0x55);
  }
  MemoryFileSystem memory;
  SetUpGame(memory, other);
  memory.AddFile(kJournal, ReferenceJournal(12, JournalEntriesOf(users, kActive)));
  const Outcome run = RunIn(memory, {"AGAIN"});
  ASSERT_EQ(run.status, 0) << run.console;
  EXPECT_EQ(run.console, BannerLines(30) +
                             "Finishing the last roll-over...Done! 2 records left as found\n" +
                             ScanLines(2) + kListWritten);
  EXPECT_EQ(run.after.at("Quizet.usr"), RolledOnly(other, {2, 5, 6, 9, 10}));
  EXPECT_EQ(run.after.count(kJournal), 0u);
  ExpectSound(run, {"AGAIN"});
}

// A roll that the first release left unfinished (its journal names the user file by device and
// inode, and says nothing of the roll's day) is finished after an upgrade, judged by content, and
// taken for today's: a plain or FORCE run ends there, AGAIN goes on to the list, and the next
// day's run rolls once more.
TEST(UnfinishedRollOfTheFirstRelease, IsFinishedOnceAndTakenForTodays) {
  const Bytes users = Users();
  const std::string todays =
      "Today's roll-over, begun at 00:05:00, is now complete; nothing more was changed.\n";
  struct Case {
    std::vector<std::string> arguments;
    std::string after_recovery;
  };
  for (const Case& c : {Case{{}, todays}, Case{{"force"}, todays}, Case{{"AGAIN"}, kListLines}}) {
    SCOPED_TRACE(c.arguments.empty() ? "plain" : c.arguments.front());
    MemoryFileSystem memory;
    SetUpGame(memory, RolledOnly(users, {1, 2, 5}));
    memory.AddFile(kJournal, FirstReleaseJournal(12, JournalEntriesOf(users, kActive), 1792, 77));
    const Outcome run = RunIn(memory, c.arguments);
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_EQ(run.console, BannerLines(30) + kFinished + c.after_recovery);
    EXPECT_EQ(run.after.at("Quizet.usr"), RolledUserFile(users));
    EXPECT_EQ(run.after.count(kJournal), 0u);
    ASSERT_EQ(run.after.count("RANKWELL.DAY"), 1u);
    const Bytes& record = run.after.at("RANKWELL.DAY");
    const auto decoded = toplist::DecodeRollRecord(record.data(), record.size());
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->sequence, 1u);
    EXPECT_EQ(FormatLocalTime(decoded->started), FormatLocalTime(kTestNow));

    memory.AddFile("Quizet.usr", run.after.at("Quizet.usr"));
    FaultyFileSystem files(memory, Fault{});
    FaultyProcess process(files, memory);
    RecordingConsole console;
    FakeBreakWatch breaks;
    FakeClock tomorrow(DaysAfter(kTestNow, 1));
    ASSERT_EQ(app::RunAndReport({files, process, console, breaks, tomorrow}, {}), 0)
        << console.text;
    EXPECT_EQ(memory.Snapshot().at("Quizet.usr"), RolledUserFile(RolledUserFile(users)));
  }
}

// An older copy of the user file restored in place: nothing is touched, and the run says where.
TEST(UnfinishedRollOfALongerFile, StopsWith100AndChangesNothing) {
  const Bytes users = Users();
  for (const bool missing : {false, true}) {
    SCOPED_TRACE(missing ? "user file gone" : "user file shorter");
    MemoryFileSystem memory;
    SetUpGame(memory, users);
    const Bytes journal = JournalFor(users, 13);  // one record more than the file holds
    memory.AddFile(kJournal, journal);
    if (missing) memory.Remove("Quizet.usr");
    const Outcome run = RunIn(memory, {"AGAIN"});
    EXPECT_EQ(run.status, 100);
    EXPECT_EQ(run.console,
              BannerLines(30) + "Finishing the last roll-over..Runtime error 100 at 0010:0002.\n");
    EXPECT_EQ(run.after, run.before);
  }
}

// Neither is the journal of a roll, and a link may lead to one: removed, it would take the word
// that a roll began with it, and followed, it is somebody else's file. The run stops at once.
TEST(JournalNameTaken, ByADirectoryOrALinkStopsWith5AndChangesNothing) {
  const Bytes users = Users();
  struct Case {
    const char* name;
    std::function<void(MemoryFileSystem&)> set_up;
    std::string error;
  };
  const Case cases[] = {
      {"a directory", [](MemoryFileSystem& m) { m.AddDirectory("rankwell.jnl"); },
       "Runtime error 005 at 0016:0007.\n"},
      {"a link of root's to a journal",
       [&users](MemoryFileSystem& m) {
         m.AddFile("elsewhere", JournalFor(users, 12));
         m.AddSymlink(kJournal, "elsewhere");
       },
       "Runtime error 005 at 0015:0007.\n"},
      {"a link of another user's",
       [&users](MemoryFileSystem& m) {
         m.AddFile("elsewhere", JournalFor(users, 12));
         m.AddSymlink(kJournal, "elsewhere", 4321);
       },
       "Runtime error 005 at 0015:0007.\n"},
      {"a dangling link", [](MemoryFileSystem& m) { m.AddSymlink(kJournal, "nowhere"); },
       "Runtime error 005 at 0015:0007.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem memory;
    SetUpGame(memory, users);
    c.set_up(memory);
    const Outcome run = RunIn(memory, {});
    EXPECT_EQ(run.status, 5);
    EXPECT_EQ(run.console, BannerLines(30) + c.error);
    EXPECT_EQ(run.after, run.before);
  }
}

// --- what a run makes durable, and in which order ----------------------------------------------

// The calls that decide what a power cut leaves: flushes, renames and removals, in order (the
// data lock's removal aside, which leaves nothing a run reads back).
std::vector<std::string> DurabilitySteps(const std::vector<std::string>& log) {
  std::vector<std::string> steps;
  for (const std::string& call : log) {
    if (call == "remove Main.Tmp") continue;
    for (const char* const kind : {"sync ", "syncdir ", "rename ", "remove "}) {
      if (call.rfind(kind, 0) == 0) steps.push_back(call);
    }
  }
  return steps;
}

struct DurabilityCase {
  const char* name;
  std::function<void(MemoryFileSystem&, const Bytes&)> set_up;
  std::vector<std::string> arguments;
  std::vector<std::string> steps;
};

TEST(Durability, EachRunFlushesWhatItsOrderNeedsAndNothingMore) {
  const Bytes users = Users();
  // The list, and then its places (RANKWELL.PLC), each put in place whole, before any roll.
  const std::vector<std::string> list = {
      "sync RANKWELL.TMP", "rename RANKWELL.TMP WEEKLY.DAT",   "syncdir .",
      "sync RANKWELL.TMP", "rename RANKWELL.TMP RANKWELL.PLC", "syncdir ."};
  const std::vector<std::string> record = {"sync RANKWELL.TMP", "rename RANKWELL.TMP RANKWELL.DAY",
                                           "syncdir ."};
  // A witness that is not there yet is put in place whole, like the record.
  const std::vector<std::string> new_witness = {"sync RANKWELL.TMP",
                                                "rename RANKWELL.TMP RANKWELL.WIT", "syncdir ."};
  const auto concat = [](std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  const auto yesterdays_roll = [](MemoryFileSystem& memory, const Bytes& u) {
    memory.AddFile(kJournal, ReferenceJournal(12, JournalEntriesOf(u, kActive), 4));
    memory.AddFile("RANKWELL.DAY", RollRecordFile(3, DaysAfter(kTestNow, -2)));
  };
  const auto completed_roll = [](MemoryFileSystem& memory, const Bytes& u) {
    memory.Remove("Quizet.usr");
    memory.AddFile("Quizet.usr", RolledUserFile(u));
    memory.AddFile(kJournal, ReferenceJournal(12, JournalEntriesOf(u, kActive), 4, kTestNow));
    memory.AddFile("RANKWELL.DAY", RollRecordFile(4, kTestNow));
  };
  const DurabilityCase cases[] = {
      // The list, then a new witness, then the journal and its entry, then the witness that the
      // roll began, then the rolled file, then the record and the witness of the completed
      // roll; the journal's removal is not flushed: the record tells that it is stale.
      {"a rolling run",
       [](MemoryFileSystem&, const Bytes&) {},
       {},
       concat({list,
               new_witness,
               {"sync RANKWELL.JNL", "syncdir .", "sync RANKWELL.WIT", "sync Quizet.usr"},
               record,
               {"sync RANKWELL.WIT", "remove RANKWELL.JNL"}})},
      // A witness that is there already is written in place.
      {"a FORCE run beside the witness of an earlier roll",
       [](MemoryFileSystem& memory, const Bytes&) { ASSERT_EQ(RunIn(memory, {}).status, 0); },
       {"FORCE"},
       concat({list,
               {"sync RANKWELL.JNL", "syncdir .", "sync RANKWELL.WIT", "sync Quizet.usr"},
               record,
               {"sync RANKWELL.WIT", "remove RANKWELL.JNL"}})},
      {"an AGAIN run", [](MemoryFileSystem&, const Bytes&) {}, {"AGAIN"}, list},
      {"a run on a day already rolled",
       [](MemoryFileSystem& memory, const Bytes&) {
         memory.AddFile("RANKWELL.DAY", RollRecordFile(4, kTestNow));
       },
       {},
       {}},
      {"finishing yesterday's roll, then AGAIN",
       yesterdays_roll,
       {"AGAIN"},
       concat({{"sync Quizet.usr"}, record, new_witness, {"remove RANKWELL.JNL"}, list})},
      {"a stale journal, then AGAIN",
       completed_roll,
       {"AGAIN"},
       concat({new_witness, {"remove RANKWELL.JNL"}, list})},
      {"a stale journal of today's roll, then a plain run",
       completed_roll,
       {},
       concat({new_witness, {"remove RANKWELL.JNL"}})},
  };
  for (const DurabilityCase& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem memory;
    SetUpGame(memory, users);
    c.set_up(memory, users);
    const Outcome run = RunIn(memory, c.arguments);
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_EQ(DurabilitySteps(run.log), c.steps);
    ExpectSound(run, c.arguments);
  }
}

}  // namespace
}  // namespace rankwell::testing
