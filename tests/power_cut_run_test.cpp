// Power cuts, in memory: a run is cut at every one of its operations (the disk then keeps what
// was flushed, a prefix of the directory's changes since its flush and each unflushed sector at
// random), and the same command is run again on the same day. That run must leave exactly what
// one complete run leaves: every record rolled exactly once (or not at all, for AGAIN and a day
// already rolled), today's list, the roll recorded, and no working file, journal or lock. The
// run again is itself cut once, at a random operation, and followed by the same command once
// more, so that the recovering run is cut too; and the shapes that start with an unfinished roll
// (left by a power cut in the middle of a roll) cut the recovering run at every operation.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/run.h"
#include "support/fake_clock.h"
#include "support/fake_process.h"
#include "support/file_system_shapes.h"
#include "support/game_records.h"
#include "support/invariants.h"
#include "support/memory_file_system.h"

namespace rankwell::testing {
namespace {

const char* const kRollRecord = "RANKWELL.DAY";
constexpr platform::LocalTime kTwoDaysAgo{2026, 3, 12, 0, 5, 0};
constexpr platform::LocalTime kYesterdayMorning{2026, 3, 13, 0, 5, 0};
constexpr platform::LocalTime kThisMorning{2026, 3, 14, 0, 1, 0};
// The runs that are cut start at kTestNow; the same command again comes a little later.
constexpr platform::LocalTime kLater{2026, 3, 14, 0, 35, 0};

// How many seeds each cut is tried with.
constexpr std::uint64_t kSeedsPerCut = 2;

enum class LastRoll { kNone, kYesterday, kEarlierToday };
enum class Unfinished { kNone, kToday, kYesterday };

struct Shape {
  const char* name;
  std::vector<std::string> arguments;
  bool with_categories;
  LastRoll last_roll;
  Unfinished unfinished = Unfinished::kNone;
  // How many times the runs roll every record, against the user file before any of them.
  int rolls = 1;
  // The list reached through a link, and a working file that a killed run left.
  bool through_a_link = false;
  // A user file of more than one stretch of the roll, so that the roll puts a progress mark in
  // its journal. Its runs are slow, so only the roll is cut, with one seed, and the run again is
  // cut anywhere up to the number of operations of a complete run (past its end is no cut).
  bool past_a_progress_mark = false;
  FileSystemShape file_system = FileSystemShape::kLocal;
  // Yesterday's roll made by a complete run, which kept its list's places (RANKWELL.PLC): the
  // runs read them, and a run cut after keeping its own and before its roll is followed by one
  // that lists the same roll again.
  bool kept_places = false;
};

void PrintTo(const Shape& shape, std::ostream* out) {
  *out << shape.name;
}

// Just over two blocks of the roll, so that a cut can fall between its stretches; a few dozen
// users qualify.
Bytes FixtureUsers() {
  std::vector<UserSpec> users = UsersOverTwoBlocks(1);
  users[4399] = {"Last", {1, 1, 1, 1, 1, 1, 1}, {7, 7, 7, 7, 7, 7, 7}};
  return UserFile(users);
}

// Whether the cut falls before operation `k` of `log`: every one, or only those of the roll, from
// the reading of its committed journal to its last flush of the user file.
bool CutsBefore(const Shape& shape, const std::vector<std::string>& log, std::uint64_t k) {
  if (!shape.past_a_progress_mark) return true;
  const auto starts = [](const std::string& call, const char* word) {
    return call.rfind(word, 0) == 0;
  };
  const auto first = std::find_if(log.begin(), log.end(), [&](const std::string& call) {
    return starts(call, "read RANKWELL.JNL ");
  });
  const auto last = std::find_if(log.rbegin(), log.rend(), [&](const std::string& call) {
    return starts(call, "sync Quizet.usr");
  });
  const auto from = static_cast<std::uint64_t>(first - log.begin()) + 1;
  const auto to = static_cast<std::uint64_t>(log.rend() - last);
  return k >= from && k <= to + 1;
}

// A copy of a disk that holds nothing unflushed, as every fixture and every disk after a cut.
std::unique_ptr<MemoryFileSystem> Copy(const MemoryFileSystem& disk) {
  return disk.AfterPowerCut(0);
}

struct Outcome {
  int status = -1;
  std::string console;
  std::uint64_t operations = 0;
  std::vector<std::string> log;
  std::unique_ptr<MemoryFileSystem> disk;  // as the run left it, or as the power cut did
};

// What the operator saw: the console up to the power cut, and nothing from the dying run after.
class ConsoleUntilThePowerGoes final : public platform::Console {
 public:
  explicit ConsoleUntilThePowerGoes(const FaultyFileSystem& files) : files_(files) {}
  std::string text;
  void Clear() override {}
  void Write(std::string_view part) override {
    if (!files_.power_cut()) text += part;
  }
  void WriteError(std::string_view /*part*/) override {}
  bool ErrorIsTerminal() override { return false; }

 private:
  const FaultyFileSystem& files_;
};

// Runs `arguments` on `disk` at `now`, with the power cut as `cut` says. A caller that checks the
// run takes the snapshot of the disk before it (the runs from one game share one).
Outcome RunOn(std::unique_ptr<MemoryFileSystem> disk, const std::vector<std::string>& arguments,
              const platform::LocalTime& now, PowerCut cut = {},
              const FaultyFileSystem::Save& save = {}) {
  Outcome run;
  FaultyFileSystem files(*disk);
  files.save_by_rename = save;
  if (save.at != 0) files.save_by_rename.disk = disk.get();
  FaultyProcess process(files, *disk);
  files.CutPower(*disk, cut);
  ConsoleUntilThePowerGoes console(files);
  FakeBreakWatch breaks;
  breaks.pauses_allowed = kPausesForFilesHeldOpen;
  FakeClock clock(now);
  run.status = app::RunAndReport({files, process, console, breaks, clock}, arguments);
  run.console = console.text;
  run.operations = files.operations();
  run.log = files.log();
  run.disk = files.power_cut() ? files.disk_after_power_cut() : std::move(disk);
  return run;
}

// The 1-based number of the operation halfway through the writes of the roll to the user file.
std::uint64_t MiddleOfTheRoll(const std::vector<std::string>& log) {
  std::vector<std::uint64_t> writes;
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (log[i].rfind("write Quizet.usr ", 0) == 0) writes.push_back(i + 1);
  }
  return writes.empty() ? 0 : writes[writes.size() / 2];
}

// The game before the runs: a fresh directory, or one where a power cut stopped a roll halfway.
std::unique_ptr<MemoryFileSystem> BuildGame(const Shape& shape, const Bytes& users) {
  auto disk = std::make_unique<MemoryFileSystem>();
  PlayShape(*disk, shape.file_system, shape.through_a_link ? "week.lst" : "weekly.dat");
  disk->AddFile("Quizet.Cfg", SettingsRecord(24));
  disk->AddFile("Quizet.usr", users);
  const Bytes previous_list =
      Concat({WeeklyEntryRecord("Yesterday", 70, 50), WeeklyEntryRecord("Before", 70, 40)});
  if (shape.through_a_link) {
    disk->AddFile("week.lst", previous_list, 0640);
    disk->AddSymlink("WEEKLY.DAT", "week.lst");
    disk->AddFile("RANKWELL.TMP", Bytes(1000, 0xEE), 0600);
  } else {
    disk->AddFile("weekly.dat", previous_list, 0664);
  }
  if (shape.with_categories) disk->AddFile("Quizet.DAT", FilmsCategoryFile());
  const bool unfinished_today = shape.unfinished == Unfinished::kToday;
  switch (shape.last_roll) {
    case LastRoll::kNone:
      break;
    case LastRoll::kYesterday:
      disk->AddFile(kRollRecord, RollRecordFile(41, kYesterdayMorning));
      break;
    case LastRoll::kEarlierToday:
      disk->AddFile(kRollRecord, RollRecordFile(42, kThisMorning));
      break;
  }
  if (shape.kept_places) {
    Outcome yesterday = RunOn(std::move(disk), shape.arguments, kYesterdayMorning);
    EXPECT_EQ(yesterday.status, 0) << yesterday.console;
    disk = std::move(yesterday.disk);
  }
  if (shape.unfinished == Unfinished::kNone) return disk;
  // The unfinished roll: a plain run of that day, its power cut halfway through its roll.
  const platform::LocalTime started = unfinished_today ? kThisMorning : kYesterdayMorning;
  if (!unfinished_today) {
    disk->AddFile(kRollRecord, RollRecordFile(40, kTwoDaysAgo));
  }
  const std::uint64_t middle = MiddleOfTheRoll(RunOn(Copy(*disk), {}, started).log);
  EXPECT_NE(middle, 0u) << "the roll wrote nothing";
  Outcome cut = RunOn(std::move(disk), {}, started, {middle, 3});
  EXPECT_TRUE(cut.disk->ModeOf("RANKWELL.JNL").has_value()) << "no unfinished roll";
  return std::move(cut.disk);
}

struct Tally {
  std::uint64_t cuts = 0;
  std::uint64_t locks_left = 0;
  std::uint64_t journals_left = 0;
  std::uint64_t working_files_left = 0;
};

class PowerCutAtEveryOperation : public ::testing::TestWithParam<Shape> {};

TEST_P(PowerCutAtEveryOperation, ThenTheSameCommandAgainLeavesWhatOneCompleteRunLeaves) {
  const Shape& shape = GetParam();
  const Bytes users = shape.past_a_progress_mark ? UserFile(UsersPastAStretch()) : FixtureUsers();
  const std::unique_ptr<MemoryFileSystem> game = BuildGame(shape, users);
  ASSERT_FALSE(HasFailure());

  // Every cut run starts from a copy of the game, and a complete run from there does the same.
  const DirectorySnapshot game_snapshot = Copy(*game)->Snapshot();
  const ReferenceRun predicted = PredictRun(game_snapshot, shape.arguments, kTestNow);

  // One complete run: what every cut run and the runs after it must come to.
  const Outcome clean = RunOn(Copy(*game), shape.arguments, kTestNow);
  ASSERT_EQ(clean.status, 0) << clean.console;
  const DirectorySnapshot complete = clean.disk->Snapshot();
  const auto clean_problems =
      CheckInvariants(predicted, game_snapshot, complete, {0, 0, clean.console, false, kTestNow});
  EXPECT_TRUE(clean_problems.empty()) << Joined(clean_problems);
  Bytes expected_users = users;
  for (int i = 0; i < shape.rolls; ++i) expected_users = RolledUserFile(expected_users);
  ASSERT_TRUE(complete.at("Quizet.usr") == expected_users)
      << "a complete run did not roll every record " << shape.rolls << " time(s)";
  for (const char* const left : {"RANKWELL.TMP", "RANKWELL.JNL", "Main.tmp", "Main.Tmp"}) {
    ASSERT_EQ(complete.count(left), 0u) << left;
  }
  // The roll may be recorded by the cut run or, when that never got to its roll, by a later one.
  std::vector<platform::LocalTime> roll_starts;
  if (const auto record = complete.find(kRollRecord); record != complete.end()) {
    const std::optional<RollRecordContent> decoded = DecodeRollRecordFile(record->second);
    ASSERT_TRUE(decoded.has_value()) << "a complete run left a damaged roll record";
    const std::uint64_t sequence = decoded->sequence;
    for (const platform::LocalTime& start : {kThisMorning, kYesterdayMorning, kTestNow}) {
      if (record->second == RollRecordFile(sequence, start, decoded->earlier)) {
        roll_starts.push_back(start);
      }
    }
    ASSERT_EQ(roll_starts.size(), 1u) << "a complete run left a roll record of another moment";
    if (record->second == RollRecordFile(sequence, kTestNow, decoded->earlier)) {
      roll_starts.push_back(kLater);
    }
  }
  std::mt19937_64 random(clean.operations);
  Tally tally;
  if (shape.past_a_progress_mark) {
    // The mark: a write to the journal once the roll has begun.
    const auto roll = std::find_if(clean.log.begin(), clean.log.end(), [](const std::string& call) {
      return call.rfind("write Quizet.usr ", 0) == 0;
    });
    ASSERT_TRUE(std::any_of(roll, clean.log.end(), [](const std::string& call) {
      return call.rfind("write RANKWELL.JNL ", 0) == 0;
    })) << "the roll put no progress mark in its journal";
  }
  for (std::uint64_t k = 1; k <= clean.operations; ++k) {
    if (!CutsBefore(shape, clean.log, k)) continue;
    const std::uint64_t seeds = shape.past_a_progress_mark ? 1 : kSeedsPerCut;
    for (std::uint64_t seed = k; seed < k + seeds * 1000; seed += 1000) {
      SCOPED_TRACE("power cut before operation " + std::to_string(k) + " (" + clean.log[k - 1] +
                   "), seed " + std::to_string(seed));
      ++tally.cuts;
      Outcome cut = RunOn(Copy(*game), shape.arguments, kTestNow, {k, seed});
      ASSERT_TRUE(cut.disk) << "the power cut never came";
      const DirectorySnapshot after_cut = cut.disk->Snapshot();
      const auto problems =
          CheckInvariants(predicted, game_snapshot, after_cut, {-1, 9, cut.console, true, kTestNow},
                          {std::nullopt, cut.disk->FileIdentityOf("Quizet.usr")});
      EXPECT_TRUE(problems.empty()) << Joined(problems);
      tally.journals_left += after_cut.count("RANKWELL.JNL");
      tally.working_files_left += after_cut.count("RANKWELL.TMP");
      // The operator's part after a power cut, as the README says: a data lock left behind is
      // removed by hand.
      if (after_cut.count("Main.Tmp") != 0) {
        ++tally.locks_left;
        cut.disk->Delete("Main.Tmp");
      }

      // The same command again, itself cut once at a random operation, then once more.
      const std::uint64_t operations =
          shape.past_a_progress_mark ? clean.operations
                                     : RunOn(Copy(*cut.disk), shape.arguments, kLater).operations;
      const std::uint64_t second_cut =
          std::uniform_int_distribution<std::uint64_t>(1, operations)(random);
      Outcome recovering = RunOn(std::move(cut.disk), shape.arguments, kLater, {second_cut, seed});
      if (recovering.disk->ModeOf("Main.Tmp")) recovering.disk->Delete("Main.Tmp");
      const DirectorySnapshot again_before = recovering.disk->Snapshot();
      const std::optional<platform::FileIdentity> users_before =
          recovering.disk->FileIdentityOf("Quizet.usr");
      const Outcome again = RunOn(std::move(recovering.disk), shape.arguments, kLater);
      EXPECT_EQ(again.status, 0) << again.console;
      const DirectorySnapshot after = again.disk->Snapshot();
      const auto again_problems = CheckInvariants(
          again_before, after, shape.arguments, {again.status, 0, again.console, false, kLater},
          {users_before, again.disk->FileIdentityOf("Quizet.usr")});
      EXPECT_TRUE(again_problems.empty()) << Joined(again_problems);
      const auto differences = DifferencesFromCompleteRun(complete, after, roll_starts);
      EXPECT_TRUE(differences.empty())
          << "after the cut, the same command cut before its operation " << second_cut
          << ", and the same command once more:" << Joined(differences)
          << "\nconsole of the last run: " << again.console;
      if (HasFailure()) return;  // one case shows the fault; hundreds more would bury it
    }
  }
  std::cout << shape.name << ": " << clean.operations << " operations in a complete run, "
            << tally.cuts << " power cuts; they left a journal " << tally.journals_left
            << " times, a working file " << tally.working_files_left << ", a data lock "
            << tally.locks_left << "\n";
  RecordProperty("power_cuts", std::to_string(tally.cuts));
}

// The power cut at 00:05, the game's players in the morning, the same command at 08:00: once the
// roll has begun, every record is rolled once and keeps what the game added in its new current
// day (where the roll had not begun, the plays are the day's that ends, and roll with it).
TEST(PowerCutThenTheGamesPlays, TheSameCommandAgainRollsOnceAndKeepsThePlays) {
  const Bytes users = FixtureUsers();
  const Shape shape{"Rolling", {}, true, LastRoll::kYesterday};
  const std::unique_ptr<MemoryFileSystem> game = BuildGame(shape, users);
  const std::vector<Plays> plays = PlaysOnSomeRecords(users, 23);
  ASSERT_GT(plays.size(), 100u);
  const Outcome clean = RunOn(Copy(*game), {}, kTestNow);
  ASSERT_EQ(clean.status, 0) << clean.console;
  DirectorySnapshot rolled_then_played = clean.disk->Snapshot();
  rolled_then_played.at("Quizet.usr") = WithPlays(RolledUserFile(users), plays);
  // Played before any roll began: the complete run of the game with the plays in it.
  const std::unique_ptr<MemoryFileSystem> played_game = Copy(*game);
  played_game->AddFile("Quizet.usr", WithPlays(users, plays));
  const DirectorySnapshot played_then_rolled =
      RunOn(Copy(*played_game), {}, kTestNow).disk->Snapshot();
  const constexpr platform::LocalTime kMorning{2026, 3, 14, 8, 0, 0};
  std::uint64_t began = 0;
  std::uint64_t half_rolled = 0;
  for (std::uint64_t k = 1; k <= clean.operations; ++k) {
    SCOPED_TRACE("power cut before operation " + std::to_string(k) + " (" + clean.log[k - 1] + ")");
    Outcome cut = RunOn(Copy(*game), {}, kTestNow, {k, k});
    ASSERT_TRUE(cut.disk) << "the power cut never came";
    if (cut.disk->ModeOf("Main.Tmp")) cut.disk->Delete("Main.Tmp");
    const DirectorySnapshot after_cut = cut.disk->Snapshot();
    const bool roll_began = RollBegan(after_cut, 42);
    const Bytes& left = after_cut.at("Quizet.usr");
    if (roll_began) ++began;
    if (roll_began && left != users && left != RolledUserFile(users)) ++half_rolled;
    cut.disk->AddFile("Quizet.usr", WithPlays(left, plays));
    const DirectorySnapshot before = cut.disk->Snapshot();
    const std::optional<platform::FileIdentity> users_before =
        cut.disk->FileIdentityOf("Quizet.usr");
    const Outcome again = RunOn(std::move(cut.disk), {}, kMorning);
    EXPECT_EQ(again.status, 0) << again.console;
    EXPECT_EQ(again.console.find("left as found"), std::string::npos) << again.console;
    const DirectorySnapshot after = again.disk->Snapshot();
    const auto problems =
        CheckInvariants(before, after, {}, {again.status, 0, again.console, false, kMorning},
                        {users_before, again.disk->FileIdentityOf("Quizet.usr")});
    EXPECT_TRUE(problems.empty()) << Joined(problems);
    const auto differences = DifferencesFromCompleteRun(
        roll_began ? rolled_then_played : played_then_rolled, after, {kTestNow, kMorning});
    EXPECT_TRUE(differences.empty())
        << (roll_began ? "rolled, then played:" : "played, then rolled:") << Joined(differences)
        << "\nconsole: " << again.console;
    if (HasFailure()) return;
  }
  // The cuts fell in the roll too, some with records rolled and others not.
  EXPECT_GT(began, 0u);
  EXPECT_GT(half_rolled, 0u);
  std::cout << clean.operations << " power cuts, " << began << " after the roll began, "
            << half_rolled << " of them with some records rolled and others not; then the game's "
            << "plays on " << plays.size() << " records\n";
}

// The game saves its user file whole, by a rename, before each operation of a rolling run in turn
// (its copy: the file as the run found it, with the plays of the moment), and the power goes a
// few operations later; then the same command again. The file in place ends rolled once: the
// copy rolled whole where the run opened it, or where no roll had begun when the power went; the
// roll finished on it with the plays in the new current day where the run had rolled the file
// it opened; and left as it came only where the save fell after the run's look at the name and
// the roll's record reached the disk.
TEST(PowerCutAfterTheGamesSave, TheSameCommandAgainLeavesTheFileInPlaceRolledOnce) {
  const Bytes users = FixtureUsers();
  const Shape shape{"Rolling", {}, true, LastRoll::kYesterday};
  const std::unique_ptr<MemoryFileSystem> game = BuildGame(shape, users);
  std::vector<Plays> plays;
  for (const Plays& play : PlaysOnSomeRecords(users, 23)) {
    if (play.record % 97 != 5 && play.record != 4399) plays.push_back(play);  // no one listed
  }
  const Bytes copy = WithPlays(users, plays);
  const Bytes copy_rolled = RolledUserFile(copy);
  const Bytes rolled_then_played = WithPlays(RolledUserFile(users), plays);
  const Outcome clean = RunOn(Copy(*game), {}, kTestNow);
  ASSERT_EQ(clean.status, 0) << clean.console;
  const DirectorySnapshot complete = clean.disk->Snapshot();
  const auto& log = clean.log;
  const auto opened = std::find(log.begin(), log.end(), "open Quizet.usr");
  const auto identified = std::find(log.begin(), log.end(), "identify Quizet.usr");
  ASSERT_TRUE(opened != log.end() && identified != log.end());
  const auto open_at = static_cast<std::uint64_t>(opened - log.begin()) + 1;
  const auto look_at = static_cast<std::uint64_t>(identified - log.begin()) + 2;
  std::uint64_t stopped = 0;
  for (std::uint64_t k = 1; k <= clean.operations; ++k) {
    const std::uint64_t cut_at = k + 1 + k * 37 % 50;
    SCOPED_TRACE("saved before operation " + std::to_string(k) + " (" + log[k - 1] +
                 "), the power cut before operation " + std::to_string(cut_at));
    Outcome run = RunOn(Copy(*game), {}, kTestNow, {cut_at, k}, {nullptr, k, "Quizet.usr", copy});
    if (run.status == 2) ++stopped;
    if (run.disk->ModeOf("Main.Tmp")) run.disk->Delete("Main.Tmp");
    const DirectorySnapshot before = run.disk->Snapshot();
    const auto record = before.find(kRollRecord);
    const std::optional<RollRecordContent> recorded =
        record != before.end() ? DecodeRollRecordFile(record->second) : std::nullopt;
    const bool roll_recorded = recorded && recorded->sequence == 42;
    const Bytes* expected = &copy_rolled;
    if (roll_recorded) {
      if (k > look_at) expected = &copy;
    } else if (RollBegan(before, 42) && k > open_at) {
      expected = &rolled_then_played;
    }
    const std::optional<platform::FileIdentity> users_before =
        run.disk->FileIdentityOf("Quizet.usr");
    const Outcome again = RunOn(std::move(run.disk), {}, kLater);
    EXPECT_EQ(again.status, 0) << again.console;
    const DirectorySnapshot after = again.disk->Snapshot();
    const auto problems =
        CheckInvariants(before, after, {}, {again.status, 0, again.console, false, kLater},
                        {users_before, again.disk->FileIdentityOf("Quizet.usr")});
    EXPECT_TRUE(problems.empty()) << Joined(problems);
    DirectorySnapshot wanted = complete;
    wanted.at("Quizet.usr") = *expected;
    const auto differences = DifferencesFromCompleteRun(wanted, after, {kTestNow, kLater});
    EXPECT_TRUE(differences.empty()) << Joined(differences) << "\nconsole: " << again.console;
    if (HasFailure()) return;
  }
  EXPECT_GT(stopped, 0u);
  std::cout << clean.operations << " saves of the game's, each followed by a power cut; " << stopped
            << " runs stopped for another file in place before the cut\n";
}

// The game saves its user file whole, by a rename, once the roll has put a progress mark in its
// journal, and the power goes before the run looks at the name again: the mark speaks of the file
// the run rolled, gone now, and not of the game's copy, whose records below the mark were never
// rolled. The same command again rolls every record of the copy once, with its plays.
TEST(PowerCutAfterTheGamesSave, AMarkOfTheFileReplacedLeavesNoRecordOfTheCopyUnrolled) {
  const Bytes users = UserFile(UsersPastAStretch());
  const Shape shape{"Rolling", {}, true, LastRoll::kYesterday};
  const std::unique_ptr<MemoryFileSystem> game = BuildGame(shape, users);
  const std::vector<Plays> plays = PlaysOnSomeRecords(users, 1009);
  const Bytes copy = WithPlays(users, plays);
  const Outcome clean = RunOn(Copy(*game), {}, kTestNow);
  ASSERT_EQ(clean.status, 0) << clean.console;
  const DirectorySnapshot complete = clean.disk->Snapshot();
  const auto& log = clean.log;
  // The mark: 16 bytes written to the journal, then flushed.
  const auto mark = std::find_if(log.begin(), log.end(), [](const std::string& call) {
    return call.rfind("write RANKWELL.JNL ", 0) == 0 && call.substr(call.size() - 3) == "+16";
  });
  ASSERT_TRUE(mark != log.end()) << "the roll put no progress mark in its journal";
  const auto looked = std::find(mark, log.end(), "inspect Quizet.usr");
  ASSERT_TRUE(looked != log.end()) << "no look at the user file's name after the roll";
  // Saved before the operation after the mark's flush; the power goes before the look at the name.
  const auto save_at = static_cast<std::uint64_t>(mark - log.begin()) + 3;
  const auto cut_at = static_cast<std::uint64_t>(looked - log.begin()) + 1;
  ASSERT_LT(save_at, cut_at);
  Outcome run =
      RunOn(Copy(*game), {}, kTestNow, {cut_at, 1}, {nullptr, save_at, "Quizet.usr", copy});
  ASSERT_TRUE(run.disk) << "the power cut never came";
  if (run.disk->ModeOf("Main.Tmp")) run.disk->Delete("Main.Tmp");
  const DirectorySnapshot before = run.disk->Snapshot();
  ASSERT_EQ(before.count("RANKWELL.JNL"), 1u);
  // Every copy of the game holds the one file the run rolled: the mark's.
  ASSERT_GT(ReferenceRecovery(before.at("RANKWELL.JNL"), before.at("Quizet.usr"),
                              game->FileIdentityOf("Quizet.usr"))
                .rolled_below,
            0u)
      << "the cut left no mark";
  const Outcome again = RunOn(std::move(run.disk), {}, kLater);
  EXPECT_EQ(again.status, 0) << again.console;
  DirectorySnapshot wanted = complete;
  wanted.at("Quizet.usr") = WithPlays(RolledUserFile(users), plays);
  const auto differences =
      DifferencesFromCompleteRun(wanted, again.disk->Snapshot(), {kTestNow, kLater});
  EXPECT_TRUE(differences.empty()) << Joined(differences) << "\nconsole: " << again.console;
}

// A power cut at every operation of a rolling run, then the journal lost (removed, emptied, cut
// in half, a byte flipped), then the same command: it never rolls a record twice. It leaves what
// one complete run leaves, or, where windows may have moved and nothing can tell which, stops
// with 100 at 0010:0007 and changes nothing; with the user file from before the roll put back,
// the same command then leaves what one complete run leaves.
TEST(PowerCutThenTheJournalLost, TheSameCommandNeverRollsARecordTwice) {
  const Bytes users = FixtureUsers();
  const Shape shape{"Rolling", {}, true, LastRoll::kYesterday};
  const std::unique_ptr<MemoryFileSystem> game = BuildGame(shape, users);
  const Outcome clean = RunOn(Copy(*game), {}, kTestNow);
  ASSERT_EQ(clean.status, 0) << clean.console;
  const DirectorySnapshot complete = clean.disk->Snapshot();
  struct Loss {
    const char* name;
    void (*apply)(MemoryFileSystem&, const Bytes&);
  };
  const Loss losses[] = {
      {"removed", [](MemoryFileSystem& disk, const Bytes&) { disk.Delete("RANKWELL.JNL"); }},
      {"emptied", [](MemoryFileSystem& disk, const Bytes&) { disk.AddFile("RANKWELL.JNL", {}); }},
      {"cut in half",
       [](MemoryFileSystem& disk, const Bytes& journal) {
         disk.AddFile("RANKWELL.JNL", Head(journal, journal.size() / 2));
       }},
      {"a byte flipped",
       [](MemoryFileSystem& disk, const Bytes& journal) {
         Bytes flipped = journal;
         // A cut before the journal's first write leaves it empty, with no byte to flip.
         if (!flipped.empty()) flipped[flipped.size() / 3] ^= 0x20;
         disk.AddFile("RANKWELL.JNL", flipped);
       }},
  };
  std::uint64_t stopped = 0;
  std::uint64_t went_on = 0;
  for (std::uint64_t k = 1; k <= clean.operations; ++k) {
    Outcome cut = RunOn(Copy(*game), {}, kTestNow, {k, k});
    ASSERT_TRUE(cut.disk) << "the power cut never came";
    if (cut.disk->ModeOf("Main.Tmp")) cut.disk->Delete("Main.Tmp");
    const DirectorySnapshot after_cut = cut.disk->Snapshot();
    const auto journal = after_cut.find("RANKWELL.JNL");
    if (journal == after_cut.end()) continue;  // nothing to lose
    for (const Loss& loss : losses) {
      SCOPED_TRACE("power cut before operation " + std::to_string(k) + " (" + clean.log[k - 1] +
                   "), then the journal " + loss.name);
      std::unique_ptr<MemoryFileSystem> disk = Copy(*cut.disk);
      loss.apply(*disk, journal->second);
      const DirectorySnapshot lost = disk->Snapshot();
      Outcome again = RunOn(std::move(disk), {}, kLater);
      if (again.status == 100) {
        ++stopped;
        EXPECT_NE(again.console.find("Runtime error 100 at 0010:0007.\n"), std::string::npos)
            << again.console;
        EXPECT_TRUE(again.disk->Snapshot() == lost) << "the stopped run changed something";
        again.disk->AddFile("Quizet.usr", users);
        again = RunOn(std::move(again.disk), {}, kLater);
      } else {
        ++went_on;
      }
      EXPECT_EQ(again.status, 0) << again.console;
      const auto differences =
          DifferencesFromCompleteRun(complete, again.disk->Snapshot(), {kTestNow, kLater});
      EXPECT_TRUE(differences.empty()) << Joined(differences) << "\nconsole: " << again.console;
      if (HasFailure()) return;
    }
  }
  // Both ways out were taken.
  EXPECT_GT(stopped, 0u);
  EXPECT_GT(went_on, 0u);
  std::cout << clean.operations
            << " power cuts, each with the journal lost in 4 ways where one was "
            << "left: " << stopped << " runs stopped with nothing changed, " << went_on
            << " went on and rolled once\n";
}

INSTANTIATE_TEST_SUITE_P(
    Runs, PowerCutAtEveryOperation,
    ::testing::Values(
        Shape{"FirstRollEver", {}, false, LastRoll::kNone},
        Shape{"RollingWithCategories", {}, true, LastRoll::kYesterday},
        Shape{"RollingThroughALinkWithALeftoverWorkingFile",
              {},
              true,
              LastRoll::kYesterday,
              Unfinished::kNone,
              1,
              true},
        Shape{"RollingPastAProgressMark",
              {},
              true,
              LastRoll::kYesterday,
              Unfinished::kNone,
              1,
              false,
              true},
        Shape{"PlainOnADayAlreadyRolled", {}, false, LastRoll::kEarlierToday, Unfinished::kNone, 0},
        Shape{"Again", {"AGAIN"}, false, LastRoll::kEarlierToday, Unfinished::kNone, 0},
        Shape{"AgainWithCategories", {"again"}, true, LastRoll::kYesterday, Unfinished::kNone, 0},
        Shape{"Force", {"FORCE"}, true, LastRoll::kEarlierToday},
        Shape{"FinishingTodaysRoll", {}, true, LastRoll::kYesterday, Unfinished::kToday},
        Shape{"FinishingTodaysRollThenAgain",
              {"AGAIN"},
              false,
              LastRoll::kYesterday,
              Unfinished::kToday},
        Shape{"FinishingTodaysRollWithForce",
              {"force"},
              true,
              LastRoll::kYesterday,
              Unfinished::kToday},
        Shape{"FinishingYesterdaysRollThenRolling",
              {},
              false,
              LastRoll::kNone,
              Unfinished::kYesterday,
              2},
        Shape{"RollingBesideKeptPlaces",
              {},
              true,
              LastRoll::kNone,
              Unfinished::kNone,
              2,
              false,
              false,
              FileSystemShape::kLocal,
              true},
        Shape{"AgainBesideKeptPlaces",
              {"AGAIN"},
              false,
              LastRoll::kNone,
              Unfinished::kNone,
              0,
              false,
              false,
              FileSystemShape::kLocal,
              true},
        Shape{"RollingWithCategoriesOnFat",
              {},
              true,
              LastRoll::kYesterday,
              Unfinished::kNone,
              1,
              false,
              false,
              FileSystemShape::kFat},
        Shape{"RollingThroughALinkOnAShare",
              {},
              false,
              LastRoll::kYesterday,
              Unfinished::kNone,
              1,
              true,
              false,
              FileSystemShape::kShare},
        Shape{"FinishingTodaysRollOnExfat",
              {},
              true,
              LastRoll::kYesterday,
              Unfinished::kToday,
              1,
              false,
              false,
              FileSystemShape::kExfat},
        Shape{"ForceWithFilesHeldOpen",
              {"FORCE"},
              false,
              LastRoll::kEarlierToday,
              Unfinished::kNone,
              1,
              false,
              false,
              FileSystemShape::kFilesHeldOpen}),
    [](const ::testing::TestParamInfo<Shape>& param_info) {
      return std::string(param_info.param.name);
    });

}  // namespace
}  // namespace rankwell::testing
